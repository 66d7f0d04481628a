// Whole update runs with the real client against scripted servers that break off, refuse for a while or
// answer a request for the rest of the file with something else: what is installed is always the whole
// file of one version, and each request asks for what it should.
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WorkFolder.h"
#include "tests/update/QuietUpdateRun.h"

#include "download/HttpLimits.h"
#include "platform/Sha256Hash.h"
#include "update/LaunchSettings.h"
#include "update/RetrySchedule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvel::test {
namespace {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

const std::string kOld = "#!/bin/sh\necho old\n";

// A file of `size` bytes in which no stretch repeats soon, so that a byte out of place shows.
std::string Program(std::size_t size, char version)
{
    std::string body = "#!/bin/sh\necho version ";
    body += version;
    body += "\n";
    for (std::size_t i = 0; body.size() < size; ++i)
        body += "# " + std::to_string(i * 7919 % 100003) + version + "\n";
    body.resize(size);
    return body;
}

const std::string kFile = Program(300'000, '1');
const std::string kOtherVersion = Program(320'000, '2');
const std::string kSameLength = Program(300'000, '4'); // another version of the same length
const Headers kStrong = {{"ETag", "\"v1\""}};
const Headers kLastModified = {{"Last-Modified", "Wed, 16 Dec 2026 10:00:00 GMT"},
                               {"Date", "Thu, 17 Dec 2026 10:00:00 GMT"}};

Headers With(Headers headers, const Headers& more)
{
    headers.insert(headers.end(), more.begin(), more.end());
    return headers;
}

// The whole file, answered at once.
ScriptedResponse Whole(const std::string& file = kFile, const Headers& headers = kStrong)
{
    return HttpReplyWithLength(200, "OK", headers, file);
}

// The head of the whole file and its first `sent` bytes, then a reset.
ScriptedResponse CutAfter(std::size_t sent, const Headers& headers = kStrong, const std::string& file = kFile)
{
    return ScriptedResponse()
        .Send(HttpReply(200, "OK", With({{"Content-Length", std::to_string(file.size())}}, headers),
                        file.substr(0, sent)))
        .Pause(100ms)
        .Reset();
}

// The Content-Range of the rest of file from `from`.
std::string RangeOfRest(std::size_t from, const std::string& file = kFile)
{
    return "bytes " + std::to_string(from) + "-" + std::to_string(file.size() - 1) + "/" +
           std::to_string(file.size());
}

// The rest of the file from `from` as a 206 says it, under validator, or only up to `until` of it before
// a reset.
ScriptedResponse Rest(std::size_t from, std::optional<std::size_t> until = std::nullopt,
                      const std::string& range = "", const std::string& file = kFile,
                      const Headers& validator = kStrong)
{
    const Headers headers = With({{"Content-Range", range.empty() ? RangeOfRest(from, file) : range},
                                  {"Content-Length", std::to_string(file.size() - from)}},
                                 validator);
    if (!until)
        return HttpReply(206, "Partial Content", headers, file.substr(from));
    return ScriptedResponse()
        .Send(HttpReply(206, "Partial Content", headers, file.substr(from, *until - from)))
        .Pause(100ms)
        .Reset();
}

// A 206 whose Content-Range is the rest of the file from `from`, with data as its chunked body, whatever
// its length.
ScriptedResponse Chunked206(std::size_t from, const std::string& data)
{
    return HttpReply(
        206, "Partial Content",
        {{"Content-Range", RangeOfRest(from)}, {"Transfer-Encoding", "chunked"}, {"ETag", "\"v1\""}},
        ChunkedBody({data.substr(0, data.size() / 2), data.substr(data.size() / 2)}));
}

// A chunked body of one chunk that has not ended: its last chunk is still to come.
std::string UnfinishedChunks(const std::string& data)
{
    const std::string whole = ChunkedBody({data});
    return whole.substr(0, whole.size() - std::string("0\r\n\r\n").size());
}

// The value of a header of a recorded request, empty when it has none.
std::string HeaderOf(const RecordedRequest& request, const std::string& name)
{
    const std::string key = "\r\n" + name + ": ";
    const std::size_t at = request.Head.find(key);
    if (at == std::string::npos)
        return "";
    const std::size_t begin = at + key.size();
    return request.Head.substr(begin, request.Head.find("\r\n", begin) - begin);
}

std::vector<std::string> HeadersOf(const ScriptedServer& server, const std::string& name)
{
    std::vector<std::string> values;
    for (const RecordedRequest& request : server.Requests())
        values.push_back(HeaderOf(request, name));
    return values;
}

using Strings = std::vector<std::string>;

// The check argument that pins file.
std::string PinOf(const std::string& file)
{
    Sha256Hash hash;
    hash.Add(file.data(), file.size());
    std::string pin = "sha256:";
    for (const unsigned char byte : hash.Digest()) {
        pin += "0123456789abcdef"[byte >> 4];
        pin += "0123456789abcdef"[byte & 15];
    }
    return pin;
}

TEST(RetryResume, EachTryAsksForWhatItShouldAndOneWholeFileIsInstalled)
{
    const std::string rest100k = "bytes=100000-";
    struct Case
    {
        const char* name;
        std::vector<ScriptedResponse> script;
        Strings ranges;   // the Range of each request the server saw, "" for none
        Strings ifRanges; // and its If-Range
        const std::string& installed;
    };
    const Case cases[] = {
        {"a reset, with a strong ETag",
         {CutAfter(100'000), Rest(100'000)},
         {"", rest100k},
         {"", "\"v1\""},
         kFile},
        {"resets at several offsets",
         {CutAfter(1), Rest(1, 150'000), Rest(150'000, 299'999), Rest(299'999)},
         {"", "bytes=1-", "bytes=150000-", "bytes=299999-"},
         {"", "\"v1\"", "\"v1\"", "\"v1\""},
         kFile},
        {"a reset, with Last-Modified only",
         {CutAfter(100'000, kLastModified), Rest(100'000, std::nullopt, "", kFile, kLastModified)},
         {"", rest100k},
         {"", "Wed, 16 Dec 2026 10:00:00 GMT"},
         kFile},
        {"a reset, with a weak ETag only",
         {CutAfter(100'000, {{"ETag", "W/\"v1\""}}), Whole()},
         {"", ""},
         {"", ""},
         kFile},
        {"a reset, with no validator", {CutAfter(100'000, {}), Whole(kFile, {})}, {"", ""}, {"", ""}, kFile},
        {"a 200 answers the Range", {CutAfter(100'000), Whole()}, {"", rest100k}, {"", "\"v1\""}, kFile},
        {"a 206 from another start",
         {CutAfter(100'000), Rest(100'000, std::nullopt, "bytes 0-299999/300000"), Whole()},
         {"", rest100k, ""},
         {"", "\"v1\"", ""},
         kFile},
        {"a 206 of another total",
         {CutAfter(100'000), Rest(100'000, std::nullopt, "bytes 100000-319999/320000"), Whole()},
         {"", rest100k, ""},
         {"", "\"v1\"", ""},
         kFile},
        {"a multipart 206",
         {CutAfter(100'000),
          HttpReplyWithLength(206, "Partial Content", {{"Content-Type", "multipart/byteranges; boundary=B"}},
                              "--B\r\n\r\nxx\r\n--B--\r\n"),
          Whole()},
         {"", rest100k, ""},
         {"", "\"v1\"", ""},
         kFile},
        {"a 416",
         {CutAfter(100'000), HttpReplyWithLength(416, "Range Not Satisfiable", {}, ""), Whole()},
         {"", rest100k, ""},
         {"", "\"v1\"", ""},
         kFile},
        {"the file replaced on the server between tries",
         {CutAfter(100'000), Whole(kOtherVersion, {{"ETag", "\"v2\""}})},
         {"", rest100k},
         {"", "\"v1\""},
         kOtherVersion},
        // A server or a cache that ignores If-Range sends the range of the file it has now: its bytes
        // would be joined to those of another version.
        {"a 206 under another ETag",
         {CutAfter(100'000), Rest(100'000, std::nullopt, "", kSameLength, {{"ETag", "\"v2\""}}),
          Whole(kSameLength, {{"ETag", "\"v2\""}})},
         {"", rest100k, ""},
         {"", "\"v1\"", ""},
         kSameLength},
        {"a 206 without an ETag",
         {CutAfter(100'000), Rest(100'000, std::nullopt, "", kSameLength, {}), Whole(kSameLength, {})},
         {"", rest100k, ""},
         {"", "\"v1\"", ""},
         kSameLength},
        {"a 206 under the weak form of the ETag",
         {CutAfter(100'000), Rest(100'000, std::nullopt, "", kFile, {{"ETag", "W/\"v1\""}}), Whole()},
         {"", rest100k, ""},
         {"", "\"v1\"", ""},
         kFile},
        {"a 206 under another Last-Modified",
         {CutAfter(100'000, kLastModified),
          Rest(100'000, std::nullopt, "", kSameLength,
               {{"Last-Modified", "Thu, 17 Dec 2026 09:00:00 GMT"},
                {"Date", "Thu, 17 Dec 2026 10:00:00 GMT"}}),
          Whole(kSameLength, {})},
         {"", rest100k, ""},
         {"", "Wed, 16 Dec 2026 10:00:00 GMT", ""},
         kSameLength},
        // Chunks are not held to a length of their own: the file is held to the one it was declared.
        {"a chunked 206 short of the declared total",
         {CutAfter(100'000), Chunked206(100'000, kFile.substr(100'000, 199'000)), Whole()},
         {"", rest100k, ""},
         {"", "\"v1\"", ""},
         kFile},
        {"a chunked 206 past the declared total",
         {CutAfter(100'000), Chunked206(100'000, kFile.substr(100'000) + std::string(1000, 'x')), Whole()},
         {"", rest100k, ""},
         {"", "\"v1\"", ""},
         kFile},
        {"a chunked 206 of the rest",
         {CutAfter(100'000), Chunked206(100'000, kFile.substr(100'000))},
         {"", rest100k},
         {"", "\"v1\""},
         kFile},
        {"a chunked answer reset mid-body",
         {ScriptedResponse()
              .Send(HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}, {"ETag", "\"v1\""}},
                              UnfinishedChunks(kFile.substr(0, 50'000))))
              .Pause(100ms)
              .Reset(),
          Whole()},
         {"", ""},
         {"", ""},
         kFile},
        {"503 with Retry-After: 2, then the file",
         {HttpReplyWithLength(503, "Service Unavailable", {{"Retry-After", "2"}}, "busy"), Whole()},
         {"", ""},
         {"", ""},
         kFile},
        {"a 404 is not tried again",
         {HttpReplyWithLength(404, "Not Found", {}, ""), Whole()},
         {""},
         {""},
         kOld},
        {"nor is a Retry-After of an hour",
         {HttpReplyWithLength(503, "Service Unavailable", {{"Retry-After", "3600"}}, ""), Whole()},
         {""},
         {""},
         kOld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        WorkFolder::Write("app.exe", kOld, 0755);
        ScriptedServer server(c.script);
        QuietUpdateRun run;
        run.http.ReadTimeout = 2s;
        const RunRecord record = run.Run({server.Url("/dir"), "app.2.exe"});

        EXPECT_TRUE(WorkFolder::Read("app.exe") == c.installed) << record.Line();
        EXPECT_EQ(HeadersOf(server, "Range"), c.ranges);
        EXPECT_EQ(HeadersOf(server, "If-Range"), c.ifRanges);
        const Strings left = c.installed == kOld ? Strings{"app.exe"} : Strings{"app.bak", "app.exe"};
        EXPECT_EQ(WorkFolder::Listing(), left);
    }
}

TEST(RetryResume, TheRecordAndTheWindowTellTheTries)
{
    WorkFolder folder;
    WorkFolder::Write("app.exe", kOld, 0755);
    ScriptedServer server({CutAfter(100'000),
                           HttpReplyWithLength(503, "Service Unavailable", {{"Retry-After", "2"}}, ""),
                           Rest(100'000)});
    QuietUpdateRun run;
    run.pacing.draw = 0.25;
    const std::string line = run.Run({server.Url("/dir"), "app.2.exe"}).Line();

    EXPECT_NE(line.find("(300.0 kB, "), std::string::npos) << line;
    EXPECT_NE(
        line.find(
            "; resumed at 100.0 kB; after 3 tries (reset at 100.0 kB, waited 0.3 s; 503, waited 2.5 s); "),
        std::string::npos)
        << line;
    EXPECT_EQ(run.pacing.waits, (std::vector<std::chrono::milliseconds>{250ms, 2500ms}));
}

TEST(RetryResume, AFailedRunTellsItsLastReasonAndItsTries)
{
    WorkFolder folder;
    WorkFolder::Write("app.exe", kOld, 0755);
    ScriptedServer server(
        std::vector<ScriptedResponse>(4, HttpReplyWithLength(503, "Service Unavailable", {}, "")));
    QuietUpdateRun run;
    const std::string line = run.Run({server.Url("/dir"), "app.2.exe"}).Line();
    EXPECT_NE(
        line.find("update failed: cannot fetch " + server.Url("/dir/app.2.exe") +
                  ": the server answered 503 Service Unavailable; after 4 tries (503, waited 0.5 s; 503, "
                  "waited 1.0 s; 503, waited 2.0 s; 503); "),
        std::string::npos)
        << line;
    EXPECT_EQ(server.Requests().size(), 4u);
}

// Four tries in a row that get no further end the run; a try that brings more of the file begins the
// count again, so that a large file over a link that keeps breaking still comes whole.
TEST(RetryResume, ATryThatGetsFurtherBeginsTheCountAgain)
{
    const std::string large = Program(6'000'000, '3');
    WorkFolder folder;
    WorkFolder::Write("app.exe", kOld, 0755);
    ScriptedServer server({CutAfter(1'500'000, kStrong, large), Rest(1'500'000, 3'000'000, "", large),
                           Rest(3'000'000, 4'500'000, "", large), Rest(4'500'000, 5'999'999, "", large),
                           ScriptedResponse().Reset(), ScriptedResponse().Reset(),
                           Rest(5'999'999, {}, "", large)});
    QuietUpdateRun run;
    const RunRecord record = run.Run({server.Url("/dir"), "app.2.exe"});
    EXPECT_TRUE(WorkFolder::Read("app.exe") == large) << record.Line();
    EXPECT_EQ(record.Tries, 7);
    EXPECT_EQ(record.ResumedAt, 5'999'999);
}

// A wait the run will not take ends it at once, and the record names the wait and why: no try is told
// that was not made.
TEST(RetryResume, AWaitNotTakenIsNamedAndNoTryIsToldThatWasNotMade)
{
    const auto busy = [](const Headers& headers) {
        return HttpReplyWithLength(503, "Service Unavailable", headers, "busy");
    };
    struct Case
    {
        const char* name;
        std::vector<ScriptedResponse> script;
        std::size_t requests;
        const char* told; // the record from the failure's message on
    };
    const Case cases[] = {
        {"Retry-After above the most a run waits for",
         {busy({{"Retry-After", "61"}}), Whole()},
         1,
         ": the server answered 503 Service Unavailable; not tried again: the server asked to wait 61 s, "
         "more "
         "than the 60 s a run waits for it; not checked; kept app.exe; "},
        {"a Retry-After date 200 s after the answer's",
         {busy({{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}, {"Retry-After", "Sun, 06 Nov 1994 08:52:57 GMT"}}),
          Whole()},
         1,
         ": the server answered 503 Service Unavailable; not tried again: the server asked to wait 200 s, "
         "more than the 60 s a run waits for it; not checked; kept app.exe; "},
        // 30 s of the 60 s without a new byte are waited; the next wait would pass them.
        {"Retry-After past the time without a new byte",
         {busy({{"Retry-After", "30"}}), busy({{"Retry-After", "40"}}), Whole()},
         2,
         ": the server answered 503 Service Unavailable; after 2 tries (503, waited 30.0 s; 503); not tried "
         "again: the server asked to wait 40 s, past the run's 60 s without a new byte of the file; not "
         "checked; kept app.exe; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        WorkFolder::Write("app.exe", kOld, 0755);
        ScriptedServer server(c.script);
        QuietUpdateRun run;
        run.pacing.draw = 0;
        const std::string line = run.Run({server.Url("/dir"), "app.2.exe"}).Line();
        EXPECT_NE(line.find(server.Url("/dir/app.2.exe") + c.told), std::string::npos) << line;
        EXPECT_EQ(server.Requests().size(), c.requests);
        EXPECT_EQ(WorkFolder::Read("app.exe"), kOld);
    }
}

// A server that answers nothing holds the run no longer than 60 s without a new byte of the file, counted
// from the first request: a try under way connects and reads only for what remains of them. Here 58 s of
// them are waited at the server's word, so the try after must end within the 2 s left.
TEST(RetryResume, TheTimeWithoutANewByteEndsATryUnderWay)
{
    WorkFolder folder;
    WorkFolder::Write("app.exe", kOld, 0755);
    // A timer may fire a little early and leave a few milliseconds for one more try, which meets the same.
    ScriptedServer server({HttpReplyWithLength(503, "Service Unavailable", {{"Retry-After", "58"}}, ""),
                           ScriptedResponse().Pause(20s), ScriptedResponse().Pause(20s), Whole()});
    QuietUpdateRun run;
    run.pacing.draw = 0;
    const auto began = std::chrono::steady_clock::now();
    const RunRecord record = run.Run({server.Url("/dir"), "app.2.exe"});
    const auto took = std::chrono::steady_clock::now() - began;

    EXPECT_EQ(record.Outcome, RunRecord::Result::Failed);
    EXPECT_EQ(record.NoMoreTries, "60 s without a new byte of the file ran out") << record.Line();
    // Far below the 30 s read time-out the try would otherwise have waited.
    EXPECT_LT(took, 15s);
    EXPECT_LE(server.Requests().size(), 3u);
}

// The time without a new byte begins again with each byte that comes: a download that keeps getting
// further is not cut, whatever the waits between its tries add up to.
TEST(RetryResume, ADownloadThatKeepsGettingFurtherIsNotCut)
{
    const std::string large = Program(3'000'000, '5');
    const auto busy = HttpReplyWithLength(503, "Service Unavailable", {{"Retry-After", "45"}}, "");
    WorkFolder folder;
    WorkFolder::Write("app.exe", kOld, 0755);
    ScriptedServer server({CutAfter(1'100'000, kStrong, large), busy, Rest(1'100'000, 2'200'000, "", large),
                           busy, Rest(2'200'000, {}, "", large)});
    QuietUpdateRun run;
    run.pacing.draw = 0;
    const RunRecord record = run.Run({server.Url("/dir"), "app.2.exe"});
    EXPECT_TRUE(WorkFolder::Read("app.exe") == large) << record.Line();
    EXPECT_EQ(record.Tries, 5);
    EXPECT_EQ(run.pacing.waits, (std::vector<std::chrono::milliseconds>{0ms, 45s, 0ms, 45s}));
}

// A server that lets each try get a little further cannot hold the run for ever: the tries of a run are
// bounded in all, and its record stays short, the last tries told and the earlier ones counted.
TEST(RetryResume, TheTriesOfARunAreBoundedInAll)
{
    constexpr std::size_t kStep = 1'100'000;
    const std::string large = Program(20 * kStep + 1, '6');
    std::vector<ScriptedResponse> script = {CutAfter(kStep, kStrong, large)};
    for (std::size_t from = kStep; from + kStep < large.size(); from += kStep)
        script.push_back(Rest(from, from + kStep, "", large));
    WorkFolder folder;
    WorkFolder::Write("app.exe", kOld, 0755);
    ScriptedServer server(script);
    QuietUpdateRun run;
    const RunRecord record = run.Run({server.Url("/dir"), "app.2.exe"});
    const std::string line = record.Line();

    EXPECT_EQ(record.Outcome, RunRecord::Result::Failed) << line;
    EXPECT_EQ(record.Tries, kMaximumTriesPerRun);
    EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(kMaximumTriesPerRun));
    EXPECT_NE(
        line.find("; after 16 tries (12 tries before, waited 6.0 s; reset at 14.3 MB, waited 0.5 s; reset "
                  "at 15.4 MB, waited 0.5 s; reset at 16.5 MB, waited 0.5 s; reset at 17.6 MB); not tried "
                  "again: a run makes at most 16 tries; "),
        std::string::npos)
        << line;
    EXPECT_LT(line.size(), 600u) << line;
}

// Redirects count among the requests of a run: a server that sends each try through 14 of them and lets
// it get a little further cannot make hundreds.
TEST(RetryResume, TheRequestsOfARunAreBoundedInAllRedirectsIncluded)
{
    constexpr std::size_t kStep = 1'100'000;
    const std::string large = Program(8 * kStep, '7');
    const ScriptedResponse redirect =
        HttpReplyWithLength(302, "Found", {{"Location", "/dir/app.2.exe"}}, "x");
    std::vector<ScriptedResponse> script;
    for (std::size_t from = 0; from + kStep < large.size(); from += kStep) {
        script.insert(script.end(), 14, redirect);
        script.push_back(from == 0 ? CutAfter(kStep, kStrong, large) : Rest(from, from + kStep, "", large));
    }
    WorkFolder folder;
    WorkFolder::Write("app.exe", kOld, 0755);
    ScriptedServer server(script);
    QuietUpdateRun run;
    const RunRecord record = run.Run({server.Url("/dir"), "app.2.exe"});
    const std::string line = record.Line();

    EXPECT_EQ(record.Outcome, RunRecord::Result::Failed) << line;
    EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(kMaximumRequestsPerRun));
    EXPECT_EQ(record.Requests, kMaximumRequestsPerRun);
    EXPECT_NE(line.find(": a run sends at most 64 requests, redirects included; "), std::string::npos)
        << line;
    EXPECT_NE(
        line.find(
            "; after 5 tries, 64 requests (1 try before, waited 0.5 s; reset at 2.2 MB, waited 0.5 s; "),
        std::string::npos)
        << line;
}

// The window's pause after each body it was told of, an error's too, counts among the waits of a run.
TEST(RetryResume, TheWindowsPauseAfterABodyCountsAmongTheWaits)
{
    const std::string large = Program(3'000'000, '8');
    const auto busy = HttpReplyWithLength(503, "Service Unavailable", {{"Retry-After", "58"}}, "busy");
    WorkFolder folder;
    WorkFolder::Write("app.exe", kOld, 0755);
    ScriptedServer server({CutAfter(1'100'000, kStrong, large), busy, Rest(1'100'000, 2'200'000, "", large),
                           busy, Rest(2'200'000, {}, "", large)});
    QuietUpdateRun run;
    run.pacing.draw = 0;
    run.silentWindow.pause = 2s;
    const RunRecord record = run.Run({server.Url("/dir"), "app.2.exe"});

    // 116 s of waits, and 8 s of pauses after the four bodies: the second 58 s are not waited.
    EXPECT_EQ(record.NoMoreTries, "the waits of the run would pass 120 s") << record.Line();
    EXPECT_EQ(run.pacing.waits, (std::vector<std::chrono::milliseconds>{0ms, 58s, 0ms}));
    EXPECT_EQ(server.Requests().size(), 4u);
}

TEST(RetryResume, ACertificateFailureIsNotTriedAgain)
{
    TestCertificateAuthority stranger;
    const ServerCertificate unknownIssuer = stranger.Issue("DNS:localhost,IP:127.0.0.1");
    WorkFolder folder;
    WorkFolder::Write("app.exe", kOld, 0755);
    ScriptedServer server({Whole(), Whole()}, unknownIssuer);
    QuietUpdateRun run;
    const RunRecord record = run.Run({server.Url("/dir"), "app.2.exe"});
    EXPECT_EQ(record.Tries, 1) << record.Line();
    EXPECT_EQ(server.ConnectionCount(), 1u);
    EXPECT_TRUE(run.pacing.waits.empty());
}

// A run of a pinned download whose tries all break off keeps what it fetched; the next run asks for the
// rest alone, and a description tampered with in between makes it begin again: one that counts a file
// longer than a download may be is refused before its partial file is read back. One server serves both
// runs, so that the address stays the same.
TEST(RetryResume, APartialDownloadIsGoneOnWithInTheNextRun)
{
    enum class Tamper { None, Length, Validator, Garbage, PastTheBound };
    for (const Tamper tamper :
         {Tamper::None, Tamper::Length, Tamper::Validator, Tamper::Garbage, Tamper::PastTheBound}) {
        SCOPED_TRACE(static_cast<int>(tamper));
        // The first run: the file breaks off, then three tries meet a reset before any answer. The second:
        // a server as a real one answers, the rest for the validator it has and the whole file otherwise.
        std::vector<ScriptedResponse> script = {CutAfter(100'000), ScriptedResponse().Reset(),
                                                ScriptedResponse().Reset(), ScriptedResponse().Reset()};
        const bool resumes = tamper == Tamper::None;
        const bool asks = tamper != Tamper::Garbage && tamper != Tamper::PastTheBound;
        if (resumes || tamper == Tamper::Length)
            script.push_back(Rest(100'000));
        script.push_back(Whole());
        ScriptedServer server(script);
        const LaunchSettings settings{server.Url("/dir"), "app.2.exe", PinOf(kFile)};

        WorkFolder folder;
        WorkFolder::Write("app.exe", kOld, 0755);
        {
            QuietUpdateRun run;
            const RunRecord record = run.Run(settings);
            ASSERT_EQ(record.Outcome, RunRecord::Result::Failed) << record.Line();
            EXPECT_EQ(record.Tries, 4);
        }
        const std::string description = ".app.exe.new-partial";
        auto text = WorkFolder::Read(description);
        ASSERT_TRUE(text.has_value());
        const auto replace = [&](const std::string& from, const std::string& to) {
            text->replace(text->find(from), from.size(), to);
        };
        if (tamper == Tamper::Length)
            replace("length 300000", "length 290000");
        else if (tamper == Tamper::Validator)
            replace("validator \"v1\"", "validator \"v0\"");
        else if (tamper == Tamper::Garbage)
            text = "morvel partial download 1\n\xff\xfe garbage\n";
        if (tamper == Tamper::PastTheBound) {
            // A sparse partial file of 4.5 GiB, which would take a while to read back for the pin.
            const std::int64_t length = kDefaultMaximumBodySize + kDefaultMaximumBodySize / 4;
            const std::int64_t stored = length - kDefaultMaximumBodySize / 8;
            const std::size_t at = text->find("\nfile ") + 6;
            const std::string partial = text->substr(at, text->find('\n', at) - at);
            std::filesystem::resize_file(partial, static_cast<std::uintmax_t>(stored));
            replace("length 300000", "length " + std::to_string(length));
            const std::size_t storedAt = text->find("\nstored ") + 8;
            text->replace(storedAt, text->find('\n', storedAt) - storedAt, std::to_string(stored));
        }
        WorkFolder::Write(description, *text);

        QuietUpdateRun run;
        const RunRecord record = run.Run(settings);
        EXPECT_TRUE(WorkFolder::Read("app.exe") == kFile) << record.Line();
        EXPECT_EQ(WorkFolder::Listing(), (Strings{"app.bak", "app.exe"}));
        const Strings ranges = HeadersOf(server, "Range");
        ASSERT_GT(ranges.size(), 4u);
        EXPECT_EQ(ranges[4], asks ? "bytes=100000-" : "");
        EXPECT_EQ(record.ResumedAt, resumes ? 100'000 : 0);
    }
}

} // namespace
} // namespace morvel::test
