/*
 * Drives a real HttpClient against scripted servers and checks it from three sides: the bytes in
 * the caller's stream, the requests and connections the server recorded, and the ordered event
 * strings a TransferLog collected. The Client fixture owns the HttpClient and is itself the
 * listener handed to Get. Its fetch helpers turn an HttpError into a string beginning "raised: ",
 * so success and failure are compared alike; tests that need the exception's type, the options or
 * the stream call Get directly. The connection and the event list outlive a single Get, so tests
 * with several fetches compare the joined list or clear it in between.
 */
#include "download/HttpClient.h"
#include "download/HttpError.h"
#include "download/ResponseHead.h"
#include "download/body/MemoryStream.h"
#include "platform/SystemServices.h"
#include "tests/support/FullListener.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TransferLog.h"
#include "tests/support/WorkFolder.h"
#include "update/RunTimeSettings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace morvel::test {
namespace {

using namespace std::chrono_literals;

// A client set up as the update run sets it up, whose GETs tell its log.
struct Client : TransferLog
{
    // Must stay declared before http, which is built from it: members are constructed in this
    // order and destroyed in reverse, so the network outlives the client.
    SystemNetwork network;
    HttpClient http{network};

    // Runs before a test touches the client, so a test that assigns a time-out or limit afterwards
    // overrides the run's value.
    Client() { ApplyRunTimeSettings(http); }

    // Gets url into a fresh buffer; the buffer's bytes, or "raised: <message>" when Get raised.
    std::string Fetch(const std::string& url)
    {
        // Only the buffer is new for each call; the connection and the events carry over from
        // earlier fetches on the same Client.
        MemoryStream content;
        try {
            http.Get(url, content, this);
        } catch (const HttpStatusError& error) {
            // The empty buffer is demanded for status errors alone. Other HttpErrors, such as a
            // body cut short, go to the handler below, which makes no claim about bytes already
            // delivered.
            EXPECT_EQ(content.Size(), 0) << "an error body reached the caller's buffer";
            return std::string("raised: ") + error.what();
        } catch (const HttpError& error) {
            return std::string("raised: ") + error.what();
        }
        return std::string(content.View());
    }

    // The same into a temporary file, as the update run fetches, which a plain connection fills without a
    // copy: the file's bytes once flushed, or "raised: <message>"; and no file is left either way.
    std::string FetchIntoFile(const std::string& url)
    {
        WorkFolder folder;
        const auto files = MakeSystemServices().Files;
        // The result is declared outside the block because the file object ends with the block,
        // and the folder is listed only after that. What the listing shows is therefore what the
        // file's destruction leaves behind, whether Finish was reached or Get raised first.
        std::string result;
        {
            const auto file = files->CreateTemporaryBeside("f.exe", std::nullopt);
            try {
                http.Get(url, *file, this);
                file->Finish();
                result = std::string(file->Content());
                // The stream's own count must agree with the bytes read back, which would catch a
                // transfer that filled the file without the stream's size keeping up.
                EXPECT_EQ(file->Size(), static_cast<std::int64_t>(result.size()));
            } catch (const HttpError& error) {
                result = std::string("raised: ") + error.what();
            }
        }
        EXPECT_TRUE(WorkFolder::Listing().empty());
        return result;
    }
};

bool Raised(const std::string& result)
{
    // Works by prefix, so a scripted body must not itself begin with "raised: ".
    return result.starts_with("raised: ");
}

// The letters run a to z and start over, so Body(28) ends in "zab". Content thus depends on
// position: a lost or repeated block of 32768 bytes shifts the letters by 8 (32768 = 26 * 1260 +
// 8) and the comparison fails, which a body of one repeated letter would show only by its length.
std::string Body(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + i % 26);
    return body;
}

// Gives a braced list a type inside table rows and test macros. The call's parentheses also keep
// the commas together, which bare braces do not do in a macro argument.
std::vector<std::string> Events(std::initializer_list<std::string> events)
{
    return events;
}

// A table row: what the server sends, and the client's events it must lead to.
struct EventCase
{
    const char* name;
    ScriptedResponse response;
    std::vector<std::string> events;
};

// Compares the whole head, so the order of the header lines, their spelling and the closing blank
// line are all fixed; a header added to the client's requests must be added here as well.
TEST(HttpClient, SendsTheRequestByteForByte)
{
    ScriptedServer server({HttpReplyWithLength(200, "OK", {}, "x")});
    Client client;
    EXPECT_EQ(client.Fetch(server.Url("/dir/file.exe")), "x");
    // ASSERT rather than EXPECT, as the next line indexes the list and must not run when it is
    // empty.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Head, "GET /dir/file.exe HTTP/1.1\r\n"
                                         "Connection: Keep-Alive\r\n"
                                         "Cache-control: no-cache\r\n"
                                         "Proxy-Connection: Keep-Alive\r\n"
                                         "Host: " +
                                             server.HostAndPort() +
                                             "\r\n"
                                             "Accept: text/html, */*\r\n"
                                             "Accept-Encoding: identity\r\n"
                                             "User-Agent: Mozilla/4.0\r\n"
                                             "\r\n");
}

// Bytes that may not stand in a request target go percent-encoded, from the arguments and from a
// Location alike; a byte above 127 once went out as "?", which began a query and fetched another file.
TEST(HttpClient, SendsTargetsPercentEncoded)
{
    struct Case
    {
        const char* name;
        const char* target;   // what follows the server's address in the URL
        const char* location; // the first answer's Location, or nullptr for none
        const char* requestLine;
    };
    // In the third row "%41" is a complete escape and stays, while the "%" before ".exe" starts
    // none and becomes "%25"; the "?" stays as the start of the query. When editing the strings,
    // note that a \x escape takes in all hex digits that follow it, so the character after one
    // must not be a hex digit.
    const Case cases[] = {
        {"UTF-8 in the arguments", "/dir/a\xc3\xb1o/app.2.exe", nullptr,
         "GET /dir/a%C3%B1o/app.2.exe HTTP/1.1"},
        {"a byte that is not UTF-8", "/app\xff.v2.exe", nullptr, "GET /app%FF.v2.exe HTTP/1.1"},
        {"space, excluded characters, escapes kept", "/my dir/\"<a>\"{b}|^`%41%.exe?x y\\", nullptr,
         "GET /my%20dir/%22%3Ca%3E%22%7Bb%7D%7C%5E%60%41%25.exe?x%20y%5C HTTP/1.1"},
        {"a Location with UTF-8 and a space", "/dir/old.exe", "a\xc3\xb1o/new app.exe",
         "GET /dir/a%C3%B1o/new%20app.exe HTTP/1.1"},
        {"a Location with escapes, raw bytes and excluded characters", "/dir/old.exe",
         "/x%C3%B1/{\xff}.exe?q=`", "GET /x%C3%B1/%7B%FF%7D.exe?q=%60 HTTP/1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScriptedResponse> replies;
        // A row with a Location needs two requests: the redirect answers the plain target, and the
        // encoded one is what the client builds from the Location. Without it, the first request
        // is the one examined.
        if (c.location != nullptr)
            replies.push_back(HttpReplyWithLength(302, "Found", {{"Location", c.location}}, ""));
        replies.push_back(HttpReplyWithLength(200, "OK", {}, "x"));
        ScriptedServer server(replies);
        Client client;
        EXPECT_EQ(client.Fetch(server.Url(c.target)), "x");
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), replies.size());
        // The last request is the interesting one in both kinds of row: the sole request, or the
        // one sent after the redirect. The line below cuts its head at the first line end, leaving
        // the request line.
        const std::string& head = requests.back().Head;
        EXPECT_EQ(head.substr(0, head.find("\r\n")), c.requestLine);
    }
}

TEST(HttpClient, DeliversBodiesWithTheirWorkEvents)
{
    const std::string body = Body(100000);
    struct Case
    {
        const char* name;
        ScriptedResponse response;
        std::string content;
        std::vector<std::string> events;
    };
    // Sent apart from the body and followed by a pause, so that no body bytes come in with the
    // head. Otherwise the first Work number would depend on how the network happened to join the
    // two.
    const std::string head = HttpReply(200, "OK", {{"Content-Length", "100000"}});
    // Work carries the running total, told once per block of 32768 bytes and at the end: 100000 is
    // 3 * 32768 = 98304 plus 1696. Bytes that came with the head count as a first step of their
    // own, so 1000 is followed by 33768. Pieces of 7000 are gathered into full blocks and give the
    // same events as one send. WorkBegin 0 means that no length was declared, and a response
    // without a body has no work events at all.
    const Case cases[] = {
        {"declared length, head alone first", ScriptedResponse().Send(head).Pause(50ms).Send(body), body,
         Events({"Connected", "WorkBegin 100000", "Work 32768", "Work 65536", "Work 98304", "Work 100000",
                 "WorkEnd"})},
        {"declared length, body bytes with the head",
         ScriptedResponse().Send(head + body.substr(0, 1000)).Pause(50ms).Send(body.substr(1000)), body,
         Events({"Connected", "WorkBegin 100000", "Work 1000", "Work 33768", "Work 66536", "Work 99304",
                 "Work 100000", "WorkEnd"})},
        {"declared length in small pieces",
         ScriptedResponse().Send(head).Pause(50ms).SendInPieces(body, 7000, 1ms), body,
         Events({"Connected", "WorkBegin 100000", "Work 32768", "Work 65536", "Work 98304", "Work 100000",
                 "WorkEnd"})},
        {"up to the server's close",
         ScriptedResponse().Send(HttpReply(200, "OK")).Pause(50ms).Send(body.substr(0, 40000)).Close(),
         body.substr(0, 40000), Events({"Connected", "WorkBegin 0", "Work 32768", "Work 40000", "WorkEnd"})},
        {"declared length 0", HttpReply(200, "OK", {{"Content-Length", "0"}}), "", Events({"Connected"})},
        {"204", HttpReply(204, "No Content"), "", Events({"Connected"})},
    };
    for (const auto& c : cases) {
        for (const bool intoFile : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (intoFile ? ", into a file" : ", into memory"));
            // New for each pass, since the script is played once and the event list has to start
            // empty.
            ScriptedServer server({c.response});
            Client client;
            const std::string url = server.Url("/f");
            EXPECT_EQ(intoFile ? client.FetchIntoFile(url) : client.Fetch(url), c.content);
            EXPECT_EQ(client.events, c.events);
        }
    }
}

TEST(HttpClient, DecodesChunkedBodiesCountingTheFraming)
{
    // The content decodes to 6 + 40000 + 3 = 40009 bytes, but the last Work event must give the
    // size of the encoded text, chunk sizes and line ends included.
    const std::string chunked = ChunkedBody({"hello ", Body(40000), "end"});
    ScriptedServer server({ScriptedResponse()
                               .Send(HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}))
                               .Pause(50ms)
                               .SendInPieces(chunked, 20000, 5ms)});
    Client client;
    EXPECT_EQ(client.Fetch(server.Url("/f")), "hello " + Body(40000) + "end");
    // Guards the indexing below, which reads two events from each end. The Work events in between
    // are not compared, because their numbers depend on how the pieces arrive.
    ASSERT_GE(client.events.size(), 4u);
    EXPECT_EQ(client.events.front(), "Connected");
    EXPECT_EQ(client.events[1], "WorkBegin 0");
    EXPECT_EQ(client.events[client.events.size() - 2], "Work " + std::to_string(chunked.size()));
    EXPECT_EQ(client.events.back(), "WorkEnd");
}

TEST(HttpClient, AppendsTheBodyToWhatTheStreamHolds)
{
    // One reply of declared length and one chunked, so that both ways of reading a body are shown
    // to write after the existing content and not over it.
    ScriptedServer server({HttpReplyWithLength(200, "OK", {}, "body"),
                           HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}, ChunkedBody({"more"}))});
    Client client;
    MemoryStream content;
    content.Write("head:", 5);
    client.http.Get(server.Url("/a"), content, &client);
    client.http.Get(server.Url("/b"), content, &client);
    EXPECT_EQ(content.View(), "head:bodymore");
}

TEST(HttpClient, FailsWhenTheBodyIsCutShort)
{
    struct CutCase
    {
        EventCase cut;
        // A reset drops what the client had not read yet: the bytes before it are seen or not, as the
        // client's reads and the reset fall on a busy machine, and the events are compared without them.
        bool bytesMayBeDropped = false;
    };
    // The first row ends in an orderly close, yet 500 of 1000 bytes must still raise. In the
    // chunked row the Work number counts the framing: "5", a line end, "hello" and a line end make
    // 1 + 2 + 5 + 2 = 10.
    const CutCase cases[] = {
        {{"declared length closed halfway",
          ScriptedResponse().Send(HttpReply(200, "OK", {{"Content-Length", "1000"}}) + Body(500)).Close(),
          Events({"Connected", "WorkBegin 1000", "Work 500", "WorkEnd"})}},
        {{"declared length reset halfway",
          ScriptedResponse()
              .Send(HttpReply(200, "OK", {{"Content-Length", "1000"}}))
              .Pause(50ms)
              .Send(Body(500))
              .Pause(50ms)
              .Reset(),
          Events({"Connected", "WorkBegin 1000", "WorkEnd"})},
         true},
        {{"chunked without its last chunk",
          ScriptedResponse()
              .Send(HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}) + "5\r\nhello\r\n")
              .Close(),
          Events({"Connected", "WorkBegin 0", "Work 10", "WorkEnd"})}},
    };
    for (const auto& [c, bytesMayBeDropped] : cases) {
        for (const bool intoFile : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (intoFile ? ", into a file" : ", into memory"));
            ScriptedServer server({c.response});
            Client client;
            const std::string url = server.Url("/f");
            EXPECT_TRUE(Raised(intoFile ? client.FetchIntoFile(url) : client.Fetch(url)));
            std::vector<std::string> events = client.events;
            // The space in "Work " matters: it drops "Work 500" but keeps "WorkBegin 1000" and
            // "WorkEnd", whose order is still checked.
            if (bytesMayBeDropped)
                std::erase_if(events, [](const std::string& event) { return event.starts_with("Work "); });
            EXPECT_EQ(events, c.events);
            // The connection is gone although the expected events hold no "Disconnected": an end
            // brought about by the server is not told to the listener.
            EXPECT_FALSE(client.http.Connected());
        }
    }
}

TEST(HttpClient, RaisesForStatusesThatAreNoContent)
{
    // An error body is read and reported like any other, so a 404 with 500 bytes shows its work
    // events, while a declared length of 0 shows none. The 304 and 101 replies declare no length
    // and still must not be read up to a close. In the row without a number, offset 9 is where the
    // status code starts, right after "HTTP/1.1 ".
    const EventCase cases[] = {
        {"404 with a body", HttpReplyWithLength(404, "Not Found", {}, Body(500)),
         Events({"Connected", "WorkBegin 500", "Work 500", "WorkEnd"})},
        {"500 without a body", HttpReplyWithLength(500, "Oops", {}, ""), Events({"Connected"})},
        {"302 without Location", HttpReplyWithLength(302, "Found", {}, "moved"),
         Events({"Connected", "WorkBegin 5", "Work 5", "WorkEnd"})},
        {"302 with an empty Location", HttpReplyWithLength(302, "Found", {{"Location", ""}}, ""),
         Events({"Connected"})},
        {"304", HttpReply(304, "Not Modified"), Events({"Connected"})},
        {"101", HttpReply(101, "Switching Protocols"), Events({"Connected"})},
        {"status not a number", HttpReplyWithLength(200, "OK", {}, "").replace(9, 3, "abc"),
         Events({"Connected"})},
        {"401 with a Basic challenge",
         HttpReplyWithLength(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"x\""}}, "no"),
         Events({"Connected", "WorkBegin 2", "Work 2", "WorkEnd"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.response});
        Client client;
        EXPECT_TRUE(Raised(client.Fetch(server.Url("/f"))));
        EXPECT_EQ(client.events, c.events);
    }
}

TEST(HttpClient, ReadsTheErrorBodyOffTheConnectionAndKeepsNoneOfIt)
{
    ScriptedServer server(
        {HttpReplyWithLength(404, "Not Found", {}, "no such file"), HttpReplyWithLength(200, "OK", {}, "x")});
    Client client;
    MemoryStream content;
    // Calls Get itself, because Fetch keeps its buffer to itself and returns only the message.
    try {
        client.http.Get(server.Url("/f"), content, &client);
        FAIL() << "Get returned";
    } catch (const HttpStatusError& error) {
        EXPECT_NE(std::string(error.what()).find("answered 404 Not Found"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(content.Size(), 0);
    // The body was read to its end: the next request goes on the same connection.
    EXPECT_EQ(client.Fetch(server.Url("/g")), "x");
    // One connection for both requests; had any of the 404's body been left on it, the second
    // answer would have been misread.
    EXPECT_EQ(server.ConnectionCount(), 1U);
}

TEST(HttpClient, RaisesFor401EvenWhenTheUrlCarriesCredentials)
{
    ScriptedServer server(
        {HttpReplyWithLength(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"x\""}}, "denied")});
    Client client;
    // The part before "@" must not be taken for the host: the request has to reach the scripted
    // server for the checks below to pass.
    const std::string url = "http://user:secret@" + server.HostAndPort() + "/f";
    EXPECT_TRUE(Raised(client.Fetch(url)));
    ASSERT_EQ(server.Requests().size(), 1u); // no second request to answer the challenge
    EXPECT_EQ(server.Requests()[0].Head.find("Authorization"), std::string::npos);
}

TEST(HttpClient, SkipsInterimContinueResponses)
{
    // Both responses form one piece of script, so the final head may already lie in the bytes read
    // with the interim one; the client must go on parsing from there. The 100 itself leaves no
    // trace in the events.
    ScriptedServer server({HttpReply(100, "Continue") + HttpReplyWithLength(200, "OK", {}, "data")});
    Client client;
    EXPECT_EQ(client.Fetch(server.Url("/f")), "data");
    EXPECT_EQ(client.events, Events({"Connected", "WorkBegin 4", "Work 4", "WorkEnd"}));
}

TEST(HttpClient, FailsOnBrokenHeads)
{
    struct Case
    {
        const char* name;
        ScriptedResponse response;
    };
    // In the last row the header line is "X: " plus 16382 letters, 3 + 16382 = 16385 bytes without
    // its line end, one more than is accepted.
    const Case cases[] = {
        {"closed before a status line", ScriptedResponse().Close()},
        {"closed within the status line", ScriptedResponse().Send("HTTP/1.1 200").Close()},
        {"reset while the head is read", ScriptedResponse().Send("HTTP/1.1 200 OK\r\n").Pause(30ms).Reset()},
        {"header line over 16384 bytes",
         ScriptedResponse().Send("HTTP/1.1 200 OK\r\nX: " + std::string(16382, 'a') + "\r\n\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.response});
        Client client;
        EXPECT_TRUE(Raised(client.Fetch(server.Url("/f"))));
        // No work event, because the failure comes before a body could begin, and no
        // "Disconnected" either, though the connection is given up in each case.
        EXPECT_EQ(client.events, Events({"Connected"}));
        EXPECT_FALSE(client.http.Connected());
    }
}

TEST(HttpClient, TakesAHeadCutByTheServersCloseAsWhole)
{
    // Whole header lines arrived and only the closing blank line is missing, so the close stands
    // in for it. With no length declared, the body runs up to that same close and is empty. A
    // close inside the status line, by contrast, is an error in the test above.
    ScriptedServer server({ScriptedResponse().Send("HTTP/1.1 200 OK\r\nX: 1\r\n").Close()});
    Client client;
    EXPECT_EQ(client.Fetch(server.Url("/f")), "");
    EXPECT_EQ(client.events, Events({"Connected", "WorkBegin 0", "WorkEnd"}));
}

TEST(HttpClient, AcceptsAHeaderLineOfExactly16384Bytes)
{
    // The counterpart of the row that is one byte too long: "X: " plus 16381 letters is 3 + 16381
    // = 16384 bytes.
    ScriptedServer server({HttpReplyWithLength(200, "OK", {{"X", std::string(16381, 'a')}}, "ok")});
    Client client;
    EXPECT_EQ(client.Fetch(server.Url("/f")), "ok");
}

TEST(HttpClient, RefusesUrlsBeforeAnyEvent)
{
    // One client takes all four URLs in turn: no scheme, a foreign scheme, an empty host, and
    // https to a port where no connection comes about. Its list adds up over the loop, so the
    // single check afterwards covers all of them.
    Client client;
    for (const char* url : {"127.0.0.1/f", "ftp://127.0.0.1/f", "http:///f", "https://127.0.0.1:1/f"}) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(Raised(client.Fetch(url)));
    }
    EXPECT_TRUE(client.events.empty());
}

// Another scheme, even with a port, would be spoken to as plain HTTP, without TLS and around any proxy.
TEST(HttpClient, NeverFetchesOtherSchemes)
{
    // A live server that would answer, so a client that ignored the scheme would return "other?"
    // and not raise. The count of connections at the end shows that it was not even dialled.
    ScriptedServer server({HttpReplyWithLength(200, "OK", {}, "other?")});
    Client client;
    for (const std::string scheme : {"ftp", "zz", "htps", "gopher"}) {
        SCOPED_TRACE(scheme);
        EXPECT_TRUE(Raised(client.Fetch(scheme + "://" + server.HostAndPort() + "/f.exe")));
    }
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

// An IPv6 address is named in brackets, so that its last group is not read as the port.
TEST(HttpClient, NamesAnIpv6PeerInBrackets)
{
    Client client;
    // Matches only up to the colon, as the reason after it comes from the system. The second Fetch
    // is evaluated only on failure, to show the message.
    EXPECT_TRUE(client.Fetch("http://[::1]:1/f").starts_with("raised: cannot connect to [::1]:1: "))
        << client.Fetch("http://[::1]:1/f");
}

TEST(HttpClient, RaisesWithoutConnectedWhenNothingListens)
{
    int port = 0;
    {
        // Borrows a port that was just in use by this test and gives it back at the end of the
        // block, so the URL below names a port where nothing is expected to listen.
        ScriptedServer closed({});
        port = closed.Port();
    }
    Client client;
    EXPECT_TRUE(Raised(client.Fetch("http://127.0.0.1:" + std::to_string(port) + "/f")));
    EXPECT_TRUE(client.events.empty());
    EXPECT_FALSE(client.http.Connected());
}

TEST(HttpClient, FailsAConnectThatWaitsPastTheTimeOut)
{
    // A connect here is neither accepted nor refused, so only the client's own limit can end it.
    FullListener listener;
    Client client;
    client.http.ConnectTimeout = 200ms;
    MemoryStream content;
    try {
        client.http.Get(listener.Url(), content, &client);
        ADD_FAILURE() << "connected";
    } catch (const HttpTimeoutError& failure) {
        // The limit as set, not the time that was left when the wait began.
        EXPECT_TRUE(std::string(failure.what()).ends_with(": no answer within 200 ms")) << failure.what();
    }
    EXPECT_TRUE(client.events.empty());
    EXPECT_FALSE(client.http.Connected());
}

TEST(HttpClient, ClosesTheOpenConnectionBeforeHttpsElsewhere)
{
    ScriptedServer server({HttpReplyWithLength(200, "OK", {}, "x")});
    Client client;
    EXPECT_EQ(client.Fetch(server.Url("/a")), "x");
    // Drops the first fetch's events, so the "Disconnected" below can only come from the second.
    // The old connection is closed before the new one is tried, and as that one fails, no
    // "Connected" follows.
    client.events.clear();
    EXPECT_TRUE(Raised(client.Fetch("https://127.0.0.1:1/f")));
    EXPECT_EQ(client.events, Events({"Disconnected"}));
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClient, FollowsNoRedirectWhenOneRequestIsAllowed)
{
    ScriptedServer server({HttpReplyWithLength(302, "Found", {{"Location", "/b"}}, "")});
    Client client;
    // The limit counts requests, the first included, so 1 leaves none for the redirect. Reaching
    // it does not raise: Get returns with the 302 as its last answer and nothing in the stream.
    client.http.RedirectMaximum = 1;
    EXPECT_EQ(client.Fetch(server.Url("/a")), "");
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClient, BoundsOneGetsBodyByItsOwnMaximum)
{
    ScriptedServer server({HttpReplyWithLength(200, "OK", {}, Body(20)),
                           HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}, ChunkedBody({Body(20)})),
                           HttpReplyWithLength(200, "OK", {}, Body(20))});
    Client client;
    // The declared body of 20 can be refused from its head, the chunked one only while its chunks
    // are read; both must end in the same message.
    for (const char* path : {"/declared", "/chunked"}) {
        SCOPED_TRACE(path);
        MemoryStream content;
        try {
            client.http.Get(server.Url(path), content, nullptr, 10);
            ADD_FAILURE() << "Get returned";
        } catch (const HttpError& error) {
            EXPECT_NE(std::string(error.what()).find("larger than 10"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(client.Fetch(server.Url("/next")), Body(20));
    // The two bounded Gets had no listener, so these events belong to the last one alone. Its
    // "Connected" shows that the connection with the oversized body was not used again, and its 20
    // bytes show that the maximum held for those Gets only.
    EXPECT_EQ(client.events, Events({"Connected", "WorkBegin 20", "Work 20", "WorkEnd"}));
}

TEST(HttpClient, CountsBodiesBeyond32Bits)
{
    // A thrown-away redirect body takes no memory, so a declared length of 5 GB costs nothing here.
    ScriptedServer server(
        {ScriptedResponse()
             .Send(HttpReply(302, "Found", {{"Location", "/b"}, {"Content-Length", "5000000000"}}) +
                   Body(100))
             .Close()});
    Client client;
    EXPECT_TRUE(Raised(client.Fetch(server.Url("/a"))));
    // 5000000000 lies above 2^32 = 4294967296; cut to 32 bits it would appear as 705032704. As
    // only 100 of those bytes come before the close, the Get raises and /b is not requested.
    EXPECT_EQ(client.events, Events({"Connected", "WorkBegin 5000000000", "Work 100", "WorkEnd"}));
}

TEST(HttpClient, FollowsRelativeRedirectsOnTheSameConnection)
{
    ScriptedServer server({HttpReplyWithLength(302, "Found", {{"Location", "sub/new.exe"}}, "moved"),
                           HttpReplyWithLength(200, "OK", {}, "new program")});
    Client client;
    EXPECT_EQ(client.Fetch(server.Url("/dir/old.exe")), "new program");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The relative Location replaces what follows the last slash of "/dir/old.exe", which gives
    // "/dir/" + "sub/new.exe".
    EXPECT_TRUE(requests[1].Head.starts_with("GET /dir/sub/new.exe HTTP/1.1\r\n"));
    EXPECT_EQ(requests[1].Connection, 0u);
    // "Connected" appears once, and the redirect's own body is reported too: 5 for "moved", then
    // 11 for "new program".
    EXPECT_EQ(client.events, Events({"Connected", "WorkBegin 5", "Work 5", "WorkEnd", "WorkBegin 11",
                                     "Work 11", "WorkEnd"}));
}

// A server whose first answer is redirect, to /b, and whose second is "b"; and a client to follow it.
struct RedirectToB
{
    explicit RedirectToB(ScriptedResponse redirect)
        : server({std::move(redirect), HttpReplyWithLength(200, "OK", {}, "b")})
    {
    }

    // What the client fetched from /a.
    std::string Follow() { return client.Fetch(server.Url("/a")); }

    // Declared before the client, so the client is destroyed first and lets go of its connection
    // while the server still exists.
    ScriptedServer server;
    Client client;
};

TEST(HttpClient, ReconnectsAfterARedirectThatForbadeKeepAlive)
{
    RedirectToB redirect(
        HttpReplyWithLength(301, "Moved", {{"Location", "/b"}, {"Connection", "close"}}, ""));
    EXPECT_EQ(redirect.Follow(), "b");
    // Connections count from 0, so 1 is the second one. at() raises if the redirect was not
    // followed, where [] would read past the end.
    EXPECT_EQ(redirect.server.Requests().at(1).Connection, 1u);
    EXPECT_EQ(redirect.client.events,
              Events({"Connected", "Disconnected", "Connected", "WorkBegin 1", "Work 1", "WorkEnd"}));
}

TEST(HttpClient, MovesToAnotherServerForARedirect)
{
    // Built first because the other server's Location needs its port.
    ScriptedServer second({HttpReplyWithLength(200, "OK", {}, "there")});
    ScriptedServer first({HttpReplyWithLength(307, "Temporary", {{"Location", second.Url("/x")}}, "")});
    Client client;
    EXPECT_EQ(client.Fetch(first.Url("/a")), "there");
    EXPECT_EQ(client.events,
              Events({"Connected", "Disconnected", "Connected", "WorkBegin 5", "Work 5", "WorkEnd"}));
    // Checks from the server's side that the first connection was really closed, and not merely
    // reported so.
    EXPECT_TRUE(first.WaitForClientClose(0, 5s));
}

TEST(HttpClient, StopsAtTheRedirectLimit)
{
    struct Case
    {
        const char* name;
        int redirects;
        std::string content;
        std::size_t requests;
    };
    // The limit is 15 requests. With 14 redirects, the requests for /r0 to /r13 are redirected and
    // the fifteenth, for /r14, gets the file. With 15, the fifteenth is answered by one more
    // redirect, which is not followed: the content is empty and the scripted file is left over.
    const Case cases[] = {
        {"14 redirects and the file", 14, "file", 15},
        {"15 redirects", 15, "", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScriptedResponse> script;
        for (int i = 0; i < c.redirects; ++i)
            script.emplace_back(
                HttpReplyWithLength(303, "See Other", {{"Location", "/r" + std::to_string(i + 1)}}, ""));
        script.emplace_back(HttpReplyWithLength(200, "OK", {}, "file"));
        ScriptedServer server(script);
        Client client;
        EXPECT_EQ(client.Fetch(server.Url("/r0")), c.content);
        EXPECT_EQ(server.Requests().size(), c.requests);
    }
}

TEST(HttpClient, ReadsARedirectBodyOnlyWhenItComesInTime)
{
    struct Case
    {
        const char* name;
        ScriptedResponse redirect;
        std::vector<std::string> events;
    };
    const std::string head = HttpReply(302, "Found", {{"Location", "/b"}});
    // In the first row the server ends the body, so the old connection goes without
    // "Disconnected", and the three bytes of "old" give no Work event. In the second the client
    // gives up the wait and closes the connection itself, which is told, before any work has
    // begun.
    const Case cases[] = {
        {"body up to the close after a pause", ScriptedResponse().Send(head).Pause(20ms).Send("old").Close(),
         Events({"Connected", "WorkBegin 0", "WorkEnd", "Connected", "WorkBegin 1", "Work 1", "WorkEnd"})},
        // A body left unread would be taken for the next answer: the next request goes on a new connection.
        {"no body within the wait", ScriptedResponse(head),
         Events({"Connected", "Disconnected", "Connected", "WorkBegin 1", "Work 1", "WorkEnd"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RedirectToB redirect(c.redirect);
        // Longer than the 20 ms pause of the first row, so that body is still read, and far
        // shorter than the default, so the second row does not hold up the test.
        redirect.client.http.RedirectBodyWait = 200ms;
        EXPECT_EQ(redirect.Follow(), "b");
        EXPECT_EQ(redirect.client.events, c.events);
    }
    // A bare client without the update run's settings, to check the value the class itself starts
    // with.
    SystemNetwork network;
    EXPECT_EQ(HttpClient(network).RedirectBodyWait, kRedirectBodyWait);
    EXPECT_EQ(kRedirectBodyWait, 5000ms);
}

TEST(HttpClient, SendsCookiesSetByARedirect)
{
    RedirectToB redirect(
        HttpReplyWithLength(302, "Found", {{"Location", "/b"}, {"Set-Cookie", "sid=42; Path=/"}}, ""));
    EXPECT_EQ(redirect.Follow(), "b");
    const auto requests = redirect.server.Requests();
    EXPECT_EQ(requests.at(0).Head.find("Cookie"), std::string::npos);
    // The cookie goes after the fixed headers as name and value alone; its Path attribute is not
    // sent back.
    EXPECT_TRUE(requests.at(1).Head.ends_with("User-Agent: Mozilla/4.0\r\nCookie: sid=42\r\n\r\n"));
}

TEST(HttpClient, ClosesAfterAResponseThatForbidsKeepAlive)
{
    // Who closes decides the events: where the server leaves the connection open, the client
    // closes it and tells "Disconnected"; where the server closed first, nothing is told. "Close"
    // with a capital shows that the header's value is matched without regard to case.
    const EventCase cases[] = {
        {"close header, server still open", HttpReplyWithLength(200, "OK", {{"Connection", "close"}}, "x"),
         Events({"Connected", "WorkBegin 1", "Work 1", "WorkEnd", "Disconnected"})},
        {"proxy close header", HttpReplyWithLength(200, "OK", {{"Proxy-Connection", "Close"}}, "x"),
         Events({"Connected", "WorkBegin 1", "Work 1", "WorkEnd", "Disconnected"})},
        {"close header, server closed first",
         ScriptedResponse().Send(HttpReply(200, "OK", {{"Connection", "close"}}) + "x").Close(),
         Events({"Connected", "WorkBegin 0", "Work 1", "WorkEnd"})},
        {"error status with close", HttpReplyWithLength(404, "Not Found", {{"Connection", "close"}}, ""),
         Events({"Connected", "Disconnected"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.response});
        Client client;
        // The result is ignored, as the 404 row raises and the others return content; only what
        // happens to the connection counts here.
        client.Fetch(server.Url("/f"));
        EXPECT_EQ(client.events, c.events);
        EXPECT_FALSE(client.http.Connected());
    }
}

TEST(HttpClient, KeepsTheConnectionUntilDisconnect)
{
    ScriptedServer server({HttpReplyWithLength(200, "OK", {}, "x"), HttpReplyWithLength(200, "OK", {}, "y")});
    Client client;
    EXPECT_FALSE(client.http.Connected());
    // Disconnecting with nothing open must be silent. The double call further down checks the same
    // after a real connection: the second adds no event.
    client.http.Disconnect(&client);
    EXPECT_TRUE(client.events.empty());

    EXPECT_EQ(client.Fetch(server.Url("/a")), "x");
    EXPECT_TRUE(client.http.Connected());
    EXPECT_EQ(client.Fetch(server.Url("/b")), "y");
    EXPECT_EQ(server.ConnectionCount(), 1u);
    client.events.clear();
    client.http.Disconnect(&client);
    client.http.Disconnect(&client);
    EXPECT_EQ(client.events, Events({"Disconnected"}));
    EXPECT_FALSE(client.http.Connected());
    EXPECT_TRUE(server.WaitForClientClose(0, 5s));
}

TEST(HttpClient, ReleasesAConnectionTheServerClosedWithoutAnEvent)
{
    ScriptedServer server({ScriptedResponse(HttpReplyWithLength(200, "OK", {}, "x")).Pause(50ms).Close(),
                           HttpReplyWithLength(200, "OK", {}, "y")});
    Client client;
    EXPECT_EQ(client.Fetch(server.Url("/a")), "x");
    // Well past the server's pause of 50 ms, so its close has reached this side before the client
    // is asked. With a shorter sleep the result would depend on timing.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(client.http.Connected());
    client.http.Disconnect(&client);
    EXPECT_EQ(client.Fetch(server.Url("/b")), "y");
    // Two "Connected" with no "Disconnected" between them: a connection the server ended is let go
    // silently, even when Disconnect is called with a listener.
    EXPECT_EQ(client.events, Events({"Connected", "WorkBegin 1", "Work 1", "WorkEnd", "Connected",
                                     "WorkBegin 1", "Work 1", "WorkEnd"}));
}

TEST(HttpClient, DestroyingTheClientTellsNoOne)
{
    ScriptedServer server({HttpReplyWithLength(200, "OK", {}, "x")});
    // Kept apart from the client and outside its block. The Client fixture would not do, since it
    // is its own log and the events would be gone together with the HttpClient.
    TransferLog log;
    {
        SystemNetwork network;
        HttpClient http{network};
        MemoryStream content;
        http.Get(server.Url("/a"), content, &log);
        EXPECT_TRUE(http.Connected());
        log.events.clear();
    }
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(server.WaitForClientClose(0, 5s));
}

TEST(HttpClient, FailsAReadThatWaitsPastTheTimeOut)
{
    // Both pauses are ten times the read time-out set below, so the time-out ends the Get and not
    // the server. A wait that fails before the head leaves just "Connected", while one within the
    // body ends the work and then tells "Disconnected".
    const EventCase cases[] = {
        {"no head", ScriptedResponse().Pause(2s), Events({"Connected"})},
        {"body stalls",
         ScriptedResponse().Send(HttpReply(200, "OK", {{"Content-Length", "10"}}) + "12345").Pause(2s),
         Events({"Connected", "WorkBegin 10", "Work 5", "WorkEnd", "Disconnected"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.response});
        Client client;
        client.http.ReadTimeout = 200ms;
        MemoryStream content;
        // Calls Get directly because Fetch would reduce the exception to its text, and the type is
        // what matters here.
        EXPECT_THROW(client.http.Get(server.Url("/f"), content, &client), HttpTimeoutError);
        EXPECT_EQ(client.events, c.events);
    }
    SystemNetwork network;
    EXPECT_EQ(HttpClient(network).ReadTimeout, kDefaultReadTimeout);
    EXPECT_EQ(HttpClient(network).ConnectTimeout, kDefaultConnectTimeout);
    EXPECT_EQ(kDefaultReadTimeout, 30s);
    EXPECT_EQ(kDefaultConnectTimeout, 30s);
}

// A GET that asks for a part of its target (Range, If-Range) and looks at the final head before its body
// is read, as a download that goes on where an earlier try ended does.
TEST(PartialGet, AsksForThePartInEveryRequestAndShowsTheFinalHeadBeforeItsBody)
{
    ScriptedServer server(
        {HttpReplyWithLength(302, "Found", {{"Location", "/b"}}, "moved"),
         HttpReplyWithLength(206, "Partial Content", {{"Content-Range", "bytes 100-104/105"}}, "hello")});
    Client client;
    MemoryStream content;
    std::vector<std::string> seen; // each head shown, with the content there was by then
    HttpClient::GetOptions options;
    options.Range = "bytes=100-";
    options.IfRange = "\"v1\"";
    // Notes how much content there was when the head was shown. The expected list has one entry:
    // the 302 is not shown, and the 206 is shown while the stream is still empty.
    options.OnFinalHead = [&](const ResponseHead& head) {
        seen.push_back(head.StatusLine + ", content " + std::to_string(content.Size()));
    };
    client.http.Get(server.Url("/a"), content, &client, options);

    EXPECT_EQ(content.View(), "hello");
    EXPECT_EQ(seen, std::vector<std::string>{"HTTP/1.1 206 Partial Content, content 0"});
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Both requests must carry the two headers, in this order after the fixed ones. If the
    // redirected request lost its Range, the server could send the whole file where a part is
    // expected. The part itself runs from byte 100 to 104, the 5 bytes of "hello".
    for (const auto& request : requests)
        EXPECT_TRUE(request.Head.ends_with("User-Agent: Mozilla/4.0\r\n"
                                           "Range: bytes=100-\r\n"
                                           "If-Range: \"v1\"\r\n"
                                           "\r\n"))
            << request.Head;
}

// The look refuses the answer (a 200 where a part was asked for, a validator that changed): nothing of
// the body is taken, and the connection, with the body unread on it, is closed.
TEST(PartialGet, AFailedLookAtTheHeadLeavesTheBodyUnreadAndClosesTheConnection)
{
    struct Case
    {
        const char* name;
        ScriptedResponse answer;
    };
    // The rows cover the different ways a body can end, and the case of none. Even the 204, with
    // nothing left to read, must end with the connection closed.
    const Case cases[] = {
        {"a length", HttpReplyWithLength(200, "OK", {}, std::string(1000, 'x'))},
        {"chunked", HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}, ChunkedBody({"part", "more"}))},
        {"up to the close", HttpReply(200, "OK", {}, "all of it")},
        {"no body", HttpReply(204, "No Content")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.answer});
        Client client;
        MemoryStream content;
        HttpClient::GetOptions options;
        options.OnFinalHead = [](const ResponseHead&) { throw std::runtime_error("not the part asked for"); };
        try {
            client.http.Get(server.Url("/f"), content, &client, options);
            ADD_FAILURE() << "Get returned";
        } catch (const std::runtime_error& error) {
            // The caller's own exception has to come out of Get with its text unchanged, not
            // wrapped in one of the client's errors.
            EXPECT_STREQ(error.what(), "not the part asked for");
        }
        EXPECT_EQ(content.Size(), 0);
        // No "WorkBegin" between the two events, as the refusal comes before the body's work
        // starts.
        EXPECT_EQ(client.events, (std::vector<std::string>{"Connected", "Disconnected"}));
        EXPECT_FALSE(client.http.Connected());
        EXPECT_TRUE(server.WaitForClientClose(0, 5s));
    }
}

// The caller's own time bounds every connect and read of a GET, however long the client's time-outs: a
// server that accepts nothing, one that answers nothing, one that stops in the middle of a body.
TEST(CallersBounds, TheTimeLeftBoundsEachConnectAndRead)
{
    FullListener full;
    ScriptedServer silent({ScriptedResponse().Pause(20s)});
    // Declares 100000 bytes and sends half, so the client is inside the body when the server falls
    // silent.
    ScriptedServer stops(
        {ScriptedResponse()
             .Send(HttpReply(200, "OK", {{"Content-Length", "100000"}}, std::string(50'000, 'x')))
             .Pause(20s)});
    for (const std::string& url : {full.Url(), silent.Url("/f"), stops.Url("/f")}) {
        SCOPED_TRACE(url);
        Client client;
        client.http.ConnectTimeout = 30s;
        client.http.ReadTimeout = 30s;
        // Taken anew in each pass, so each URL gets its full second. The lambda below holds it by
        // reference, which is fine as both live until the pass ends.
        const auto began = std::chrono::steady_clock::now();
        HttpClient::GetOptions options;
        // Rounds up, so a remainder of 0.4 ms is given as 1 ms and not as 0 while time is still
        // left. Once the second is over, the value is zero or negative.
        options.TimeLeft = [&] {
            return std::chrono::ceil<std::chrono::milliseconds>(began + 1s -
                                                                std::chrono::steady_clock::now());
        };
        MemoryStream content;
        EXPECT_THROW(client.http.Get(url, content, &client, options), HttpTimeoutError);
        // Generous for a busy machine, yet below both the servers' 20 s pauses and the client's 30
        // s time-outs, so passing means that the caller's one second ended the wait.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    }
}

// The caller sees each request before it goes, redirects included, and may keep it from going.
TEST(CallersBounds, ARequestTheCallerRefusesIsNotSent)
{
    ScriptedServer server({HttpReplyWithLength(302, "Found", {{"Location", "/b"}}, ""),
                           HttpReplyWithLength(302, "Found", {{"Location", "/c"}}, ""),
                           HttpReplyWithLength(200, "OK", {}, "body")});
    Client client;
    int requests = 0;
    HttpClient::GetOptions options;
    // Runs before a request is sent: the calls for /a and /b pass, and the third, for /c, raises.
    // That is why the counter reads 3 while the server saw 2 requests, and the scripted "body" is
    // left unsent.
    options.OnRequest = [&] {
        if (++requests > 2)
            throw std::runtime_error("no more requests");
    };
    MemoryStream content;
    EXPECT_THROW(client.http.Get(server.Url("/a"), content, &client, options), std::runtime_error);
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(content.Size(), 0);
}

} // namespace
} // namespace morvel::test
