// A GET that asks for a part of its target (Range, If-Range) and looks at the final head before its body
// is read, as a download that goes on where an earlier try ended does.
#include "download/HttpClient.h"
#include "download/HttpError.h"
#include "download/ResponseHead.h"
#include "download/body/MemoryStream.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TransferLog.h"
#include "update/RunTimeSettings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace morvel::test {
namespace {

using namespace std::chrono_literals;

// A client set up as the update run sets it up, whose GETs tell its log of connections.
struct Client : TransferLog
{
    SystemNetwork network;
    HttpClient http{network};

    Client() : TransferLog(Keeps::AllButReads) { ApplyRunTimeSettings(http); }
};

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
    options.OnFinalHead = [&](const ResponseHead& head) {
        seen.push_back(head.StatusLine + ", content " + std::to_string(content.Size()));
    };
    client.http.Get(server.Url("/a"), content, &client, options);

    EXPECT_EQ(content.View(), "hello");
    EXPECT_EQ(seen, std::vector<std::string>{"HTTP/1.1 206 Partial Content, content 0"});
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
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
            EXPECT_STREQ(error.what(), "not the part asked for");
        }
        EXPECT_EQ(content.Size(), 0);
        EXPECT_EQ(client.events, (std::vector<std::string>{"Connected", "Disconnected"}));
        EXPECT_FALSE(client.http.Connected());
        EXPECT_TRUE(server.WaitForClientClose(0, 5s));
    }
}

} // namespace
} // namespace morvel::test
