// Which failures of a GET another try may get past (TransientNetworkError), and what a failing answer
// tells the one who decides on that try: its code and the wait it asks for.
#include "download/HttpClient.h"
#include "download/HttpError.h"
#include "download/body/MemoryStream.h"
#include "tests/support/GetFailure.h"
#include "tests/support/ScriptedServer.h"
#include "update/RunTimeSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvel::test {
namespace {

using namespace std::chrono_literals;

// A client set up as the update run sets it up, with a short read time-out.
struct Client
{
    SystemNetwork network;
    HttpClient http{network};

    Client()
    {
        ApplyRunTimeSettings(http);
        http.ReadTimeout = 300ms;
    }
};

std::string Body(std::size_t size)
{
    return std::string(size, 'b');
}

TEST(FailureKind, TellsWhatAnotherTryMayGetPast)
{
    const std::string withLength = HttpReply(200, "OK", {{"Content-Length", "1000"}});
    struct Case
    {
        const char* name;
        std::optional<ScriptedResponse> response; // none: nothing listens
        const char* kind;
    };
    const Case cases[] = {
        {"reset in the middle of a body",
         ScriptedResponse().Send(withLength).Pause(50ms).Send(Body(500)).Pause(50ms).Reset(),
         "transient, reset"},
        {"closed in the middle of a body with a length",
         ScriptedResponse().Send(withLength + Body(500)).Close(), "transient, lost"},
        {"chunked, closed before the last chunk",
         ScriptedResponse()
             .Send(HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}) + "5\r\nhello\r\n")
             .Close(),
         "transient, lost"},
        {"closed before the status line", ScriptedResponse().Close(), "transient, lost"},
        {"closed within the status line", ScriptedResponse().Send("HTTP/1.1 20").Close(), "transient, lost"},
        {"nothing listens", std::nullopt, "transient"},
        {"nothing comes within the read time-out", ScriptedResponse().Pause(2s), "transient, time-out"},
        {"not an HTTP answer", ScriptedResponse().Send("SSH-2.0-server\r\n\r\n"), "final"},
        {"a length that is no number", HttpReply(200, "OK", {{"Content-Length", "12a"}}, "x"), "final"},
        {"404", HttpReplyWithLength(404, "Not Found", {}, "no"), "status 404"},
        // The body of a failure is passed over; its break does not hide what the server answered.
        {"404 whose body is cut",
         ScriptedResponse().Send(HttpReply(404, "Not Found", {{"Content-Length", "100"}}, "no")).Close(),
         "status 404"},
        {"503", HttpReplyWithLength(503, "Service Unavailable", {}, ""), "status 503"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string url;
        std::optional<ScriptedServer> server;
        if (c.response) {
            server.emplace(std::vector<ScriptedResponse>{*c.response});
            url = server->Url("/f");
        } else {
            const ScriptedServer closed({});
            url = closed.Url("/f");
        }
        Client client;
        EXPECT_EQ(GetFailureKind(client.http, url, nullptr).Kind, c.kind);
    }
}

TEST(HttpStatusError, CarriesTheCodeAndTheWaitTheAnswerAsksFor)
{
    struct Case
    {
        const char* name;
        std::string answer;
        int code;
        std::optional<std::chrono::seconds> retryAfter;
        bool proxyRefusal = false;
    };
    const Case cases[] = {
        {"seconds", HttpReplyWithLength(503, "Service Unavailable", {{"Retry-After", "2"}}, ""), 503, 2s},
        {"a date against the answer's Date",
         HttpReplyWithLength(
             429, "Too Many Requests",
             {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}, {"Retry-After", "Sun, 06 Nov 1994 08:49:47 GMT"}},
             ""),
         429, 10s},
        {"garbage", HttpReplyWithLength(503, "Service Unavailable", {{"Retry-After", "later"}}, ""), 503,
         std::nullopt},
        {"none", HttpReplyWithLength(500, "Internal Server Error", {}, "oops"), 500, std::nullopt},
        {"a 407 from the server itself", HttpReplyWithLength(407, "Proxy Authentication Required", {}, ""),
         407, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.answer});
        Client client;
        MemoryStream content;
        try {
            client.http.Get(server.Url("/f"), content);
            ADD_FAILURE() << "Get returned";
        } catch (const HttpStatusError& error) {
            EXPECT_EQ(error.Code(), c.code);
            EXPECT_EQ(error.RetryAfter(), c.retryAfter);
            EXPECT_EQ(error.ProxyRefusal(), c.proxyRefusal);
        }
    }
}

} // namespace
} // namespace morvel::test
