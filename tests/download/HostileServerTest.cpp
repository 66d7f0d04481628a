// The client against servers that are broken or hostile: each row is what such a server sends, and
// the only sound outcome for it. A GET either fails or delivers exactly the body the server meant;
// it never crashes, never hangs past its limits, and never takes bytes it should not for the file.
#include "download/HttpClient.h"
#include "download/HttpError.h"
#include "download/body/MemoryStream.h"
#include "platform/SystemServices.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/WorkFolder.h"
#include "update/RunTimeSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace morvel::test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kTestBodyMaximum = 1024 * 1024;

// The client as the update run sets it up, with its limits shortened so that no row waits long.
struct Client
{
    SystemNetwork network;
    HttpClient http{network};

    Client()
    {
        ApplyRunTimeSettings(http);
        http.ReadTimeout = 400ms;
        http.RedirectBodyWait = 100ms;
        http.MinimumRatePeriod = 600ms;
        http.MaximumBodySize = kTestBodyMaximum;
    }

    // The body fetched, or nullopt when Get raised.
    std::optional<std::string> Fetch(const std::string& url, bool intoFile)
    {
        if (intoFile)
            return FetchIntoFile(url);
        MemoryStream content;
        try {
            http.Get(url, content);
        } catch (const HttpError&) {
            return std::nullopt;
        }
        return std::string(content.View());
    }

    // The same into a temporary file, as the update run fetches, without a copy where the connection
    // allows; the bounds must hold there too.
    std::optional<std::string> FetchIntoFile(const std::string& url)
    {
        WorkFolder folder;
        const auto files = MakeSystemServices().Files;
        const auto file = files->CreateTemporaryBeside("app.exe", std::nullopt);
        try {
            http.Get(url, *file);
        } catch (const HttpError&) {
            return std::nullopt;
        }
        file->Finish();
        return std::string(file->Content());
    }
};

struct HostileCase
{
    std::string name;
    std::vector<ScriptedResponse> script;
    std::optional<std::string> body; // nullopt: the GET must fail
    bool splittable = true;          // its meaning does not hang on timing, for the split-invariance runs
};

const std::string kRight = "right program";
const std::string kWrong = "WRONG program";

ScriptedResponse Right()
{
    return HttpReplyWithLength(200, "OK", {}, kRight);
}

std::string Head(std::string_view statusAndHeaders)
{
    return std::string(statusAndHeaders) + "\r\n\r\n";
}

std::string Repeated(std::string_view line, std::size_t times)
{
    std::string out;
    out.reserve(line.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += line;
    return out;
}

std::vector<HostileCase> Cases(const ScriptedServer& other)
{
    const std::string otherPort = std::to_string(other.Port());
    const std::string header16k = "X: " + std::string(16384 - 3, 'h');
    std::string cookies = "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n";
    for (int i = 0; i < 990; ++i)
        cookies += "Set-Cookie: c" + std::to_string(i) + "=" + std::to_string(i) + "; Path=/\r\n";
    return {
        // A redirect that leads to another host.
        {"URL in a redirect's query",
         {Head("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: "
               "/mirror/app.exe?from=http://127.0.0.1:" +
               otherPort + "/other.exe"),
          Right()},
         kRight},
        {"host ended by a query",
         {Head("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: "
               "http://127.0.0.1:1?x=b@127.0.0.1:" +
               otherPort + "/")},
         std::nullopt},
        {"host ended by a fragment",
         {Head("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: "
               "http://127.0.0.1:1#@127.0.0.1:" +
               otherPort + "/")},
         std::nullopt},
        {"port out of range",
         {Head("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: http://127.0.0.1:99999/")},
         std::nullopt},
        // Bytes that come before the request they would answer.
        // Not split: cut apart, the queued response could come after the next request, where nothing
        // tells it from the answer.
        {"second response in the redirect's write",
         {HttpReplyWithLength(302, "Found", {{"Location", "/b"}}, "") +
              HttpReplyWithLength(200, "OK", {}, kWrong),
          Right()},
         kRight,
         false},
        {"redirect body after the wait",
         {ScriptedResponse()
              .Send(Head("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 5"))
              .Pause(300ms)
              .Send("12345" + HttpReplyWithLength(200, "OK", {}, kWrong)),
          Right()},
         kRight,
         false},
        {"garbage status line", {std::string("SSH-2.0-OpenSSH\r\n\r\n")}, std::nullopt},
        {"empty status line",
         {std::string("\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")},
         std::nullopt},
        {"body with no head", {ScriptedResponse(kWrong).Close()}, std::nullopt},
        {"HTTP/0.9 answer", {ScriptedResponse("MZ\x90program bytes\n\n" + kWrong).Close()}, std::nullopt},
        // Bodies cut short or framed so that they would be taken as whole.
        {"chunk data past its size",
         {HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}, "3\r\nabcdef\r\n0\r\n\r\n")},
         std::nullopt},
        {"blank chunk-size line",
         {HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}, "3\r\nabc\r\n\r\n3\r\ndef\r\n0\r\n\r\n")},
         std::nullopt},
        {"body to the close ended by a reset",
         {ScriptedResponse().Send(HttpReply(200, "OK", {}, kWrong)).Pause(50ms).Reset()},
         std::nullopt,
         false},
        {"chunked in a second Transfer-Encoding",
         {HttpReply(200, "OK", {{"Transfer-Encoding", "identity"}, {"Transfer-Encoding", "chunked"}},
                    ChunkedBody({kWrong}))},
         std::nullopt},
        {"declared length larger than the body",
         {ScriptedResponse(HttpReply(200, "OK", {{"Content-Length", "100"}}, kWrong)).Close()},
         std::nullopt},
        {"length not digits",
         {ScriptedResponse(HttpReply(200, "OK", {{"Content-Length", "0x5"}}, "abcde")).Close()},
         std::nullopt},
        {"length past 63 bits",
         {ScriptedResponse(HttpReply(200, "OK", {{"Content-Length", "99999999999999999999"}}, "a")).Close()},
         std::nullopt},
        {"largest length",
         {ScriptedResponse(HttpReply(200, "OK", {{"Content-Length", "9223372036854775807"}}, "a")).Close()},
         std::nullopt},
        {"two different lengths",
         {ScriptedResponse(HttpReply(200, "OK", {{"Content-Length", "5"}, {"Content-Length", "13"}}, kWrong))
              .Close()},
         std::nullopt},
        {"chunked and a length",
         {ScriptedResponse(HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}},
                                     ChunkedBody({kWrong})))
              .Close()},
         std::nullopt},
        {"chunk size past 63 bits",
         {HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}, "10000000000000001\r\na")},
         std::nullopt},
        {"negative chunk size",
         {HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}, "-1\r\na\r\n0\r\n\r\n")},
         std::nullopt},
        {"chunk size with garbage",
         {HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}, "5 x\r\nabcde\r\n0\r\n\r\n")},
         std::nullopt},
        // Interim responses.
        {"102 and 103 first",
         {Head("HTTP/1.1 102 Processing") + Head("HTTP/1.1 103 Early Hints\r\nLink: </a>") +
          HttpReplyWithLength(200, "OK", {}, kRight)},
         kRight},
        {"flood of 100s",
         {Repeated("HTTP/1.1 100 Continue\r\n\r\n", 50000) + HttpReplyWithLength(200, "OK", {}, kWrong)},
         std::nullopt},
        {"101", {Head("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x") + kWrong}, std::nullopt},
        // A connection the server is closing.
        {"HTTP/1.0 redirect then a close",
         {ScriptedResponse()
              .Send(Head("HTTP/1.0 302 Found\r\nLocation: /b\r\nContent-Length: 0"))
              .Pause(50ms)
              .Close(),
          Right()},
         kRight,
         false},
        {"close among Connection tokens",
         {ScriptedResponse()
              .Send(Head("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\nConnection: close, foo"))
              .Pause(50ms)
              .Close(),
          Right()},
         kRight,
         false},
        {"reused connection closed before the answer",
         {HttpReplyWithLength(302, "Found", {{"Location", "/b"}}, ""), ScriptedResponse().Close(), Right()},
         kRight,
         false},
        // Memory and time.
        {"header line of 16384 bytes",
         {HttpReplyWithLength(200, "OK", {{"X", std::string(16384 - 3, 'h')}}, kRight)},
         kRight},
        {"header line of 16385 bytes",
         {HttpReplyWithLength(200, "OK", {{"X", std::string(16384 - 2, 'h')}}, kWrong)},
         std::nullopt},
        {"header line far past the limit",
         {ScriptedResponse().SendRepeated(std::string(65536, 'h'), 64)},
         std::nullopt,
         false},
        {"flood of header lines",
         {ScriptedResponse().Send("HTTP/1.1 200 OK\r\n").SendRepeated("X: 1\r\n", 3000000)},
         std::nullopt,
         false},
        {"990 cookies", {Head(cookies), Right()}, kRight},
        {"endless body",
         {ScriptedResponse().Send(HttpReply(200, "OK")).SendRepeated(std::string(65536, 'e'), 1 << 20)},
         std::nullopt,
         false},
        {"endless chunked body",
         {ScriptedResponse()
              .Send(HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}))
              .SendRepeated("10000\r\n" + std::string(65536, 'e') + "\r\n", 1 << 20)},
         std::nullopt,
         false},
        {"endless error body",
         {ScriptedResponse().Send(HttpReply(500, "Error")).SendRepeated(std::string(65536, 'e'), 1 << 20)},
         std::nullopt,
         false},
        {"stall after the head",
         {ScriptedResponse().Send(HttpReply(200, "OK", {{"Content-Length", "10"}})).Pause(5s)},
         std::nullopt,
         false},
        {"trickle",
         {ScriptedResponse().SendInPieces(HttpReplyWithLength(200, "OK", {}, std::string(4000, 't')), 1,
                                          20ms)},
         std::nullopt,
         false},
        {"redirect loop",
         {Repeated(Head("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0"), 1)},
         "",
         false},
        // Header injection and cookies.
        {"control bytes in a Location",
         {Head("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: /a b\rX-Injected: 1"), Right()},
         std::nullopt},
        {"space in a Location",
         {Head("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: /a b"), Right()},
         kRight},
        {"odd Set-Cookie attributes",
         {Head("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n"
               "Set-Cookie: a=1; Domain=0.0.1; Path=/\r\n"
               "Set-Cookie: b=2; Domain=com\r\n"
               "Set-Cookie: c=3; Max-Age=9223372036854775807; Expires=99999999999:99:99\r\n"
               "Set-Cookie: d=4\rX-Injected: 1; Path=/\r\n"
               "Set-Cookie: ; ; ;=;\r\n"
               "Set-Cookie: e=" +
               std::string(5000, 'v')),
          Right()},
         kRight},
    };
}

// The redirect loop's script: the same redirect for every request.
std::vector<ScriptedResponse> Expand(const HostileCase& c)
{
    if (c.name != "redirect loop")
        return c.script;
    return std::vector<ScriptedResponse>(20, c.script.front());
}

void RunCase(const HostileCase& c, const std::vector<ScriptedResponse>& script, bool intoFile = false)
{
    ScriptedServer server(script);
    Client client;
    const auto result = client.Fetch(server.Url("/dir/app.exe"), intoFile);
    ASSERT_EQ(result.has_value(), c.body.has_value())
        << (result ? "delivered " + result->substr(0, 60) : "failed");
    if (c.body) {
        EXPECT_EQ(*result, *c.body);
    }
    for (const auto& request : server.Requests())
        EXPECT_EQ(request.Head.find("X-Injected"), std::string::npos) << request.Head;
}

class HostileServer : public ::testing::Test
{
  protected:
    // Another server on 127.0.0.1 that a redirect must never reach; it would hand out the wrong file.
    ScriptedServer other_{std::vector<ScriptedResponse>(50, HttpReplyWithLength(200, "OK", {}, kWrong))};
};

TEST_F(HostileServer, EachResponseGetsItsSoundOutcome)
{
    for (const bool intoFile : {false, true}) {
        for (const auto& c : Cases(other_)) {
            SCOPED_TRACE(c.name + (intoFile ? ", into a file" : ", into memory"));
            RunCase(c, Expand(c), intoFile);
        }
    }
    EXPECT_TRUE(other_.Requests().empty());
}

// The bytes of a script that only sends, as one string per response.
std::vector<std::string> PlainBytes(const HostileCase& c)
{
    std::vector<std::string> out;
    for (const auto& response : c.script) {
        std::string bytes;
        for (const auto& step : response.Steps())
            bytes += step.Bytes;
        out.push_back(bytes);
    }
    return out;
}

TEST_F(HostileServer, OutcomeDoesNotDependOnHowTheBytesAreSplit)
{
    constexpr std::size_t kShort = 160;
    for (const auto& c : Cases(other_)) {
        if (!c.splittable || !c.body)
            continue;
        SCOPED_TRACE(c.name);
        const auto responses = PlainBytes(c);
        std::size_t total = 0;
        for (const auto& bytes : responses)
            total += bytes.size();
        if (total > 20000)
            continue; // the floods: one byte a write would only take long, and their bounds are counted
        {
            SCOPED_TRACE("one byte per write");
            std::vector<ScriptedResponse> script;
            for (const auto& bytes : responses)
                script.push_back(ScriptedResponse().SendInPieces(bytes, 1, 0ms));
            RunCase(c, script);
        }
        if (total > kShort)
            continue;
        // The first response cut once at every offset, with a pause so that the two halves are two reads.
        for (std::size_t cut = 1; cut < responses.front().size(); ++cut) {
            SCOPED_TRACE("split at " + std::to_string(cut));
            std::vector<ScriptedResponse> script(responses.begin(), responses.end());
            script.front() = ScriptedResponse()
                                 .Send(responses.front().substr(0, cut))
                                 .Pause(1ms)
                                 .Send(responses.front().substr(cut));
            RunCase(c, script);
        }
    }
}

} // namespace
} // namespace morvel::test
