#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvel::test {
namespace {

// A bare client socket, so that the server is checked without the HTTP client under test.
class RawClient
{
  public:
    explicit RawClient(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~RawClient() { ::close(fd_); }
    void Send(const std::string& bytes)
    {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    // Reads until count bytes have come or the server closed.
    std::string Receive(std::size_t count)
    {
        std::string out;
        char block[4096];
        while (out.size() < count) {
            const ssize_t got = ::recv(fd_, block, sizeof block, 0);
            if (got <= 0)
                break;
            out.append(block, std::size_t(got));
        }
        return out;
    }

  private:
    int fd_ = -1;
};

TEST(ScriptedServer, AnswersRequestsInScriptOrderAndRecordsThem)
{
    ScriptedServer server(
        {ScriptedResponse("first"),
         ScriptedResponse().SendInPieces("second", 2, std::chrono::milliseconds(5)).Close()});
    RawClient client(server.Port());
    client.Send("GET /a HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.Receive(5), "first");
    client.Send("GET /b HTTP/1.1\r\n\r\nextra");
    EXPECT_EQ(client.Receive(100), "second");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Head, "GET /a HTTP/1.1\r\n\r\n");
    EXPECT_EQ(requests[1].Head, "GET /b HTTP/1.1\r\n\r\n");
    EXPECT_EQ(server.ConnectionBytes().at(0), "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\nextra");
}

TEST(ScriptedServer, RepeatsBlocksAndBuildsReplies)
{
    ScriptedServer server({ScriptedResponse().SendRepeated("ab", 3).Close()});
    RawClient client(server.Port());
    client.Send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.Receive(100), "ababab");
    EXPECT_EQ(HttpReplyWithLength(200, "OK", {{"X", "1"}}, "hi"),
              "HTTP/1.1 200 OK\r\nX: 1\r\nContent-Length: 2\r\n\r\nhi");
    EXPECT_EQ(ChunkedBody({"hello", std::string(26, 'x')}),
              "5\r\nhello\r\n1a\r\n" + std::string(26, 'x') + "\r\n0\r\n\r\n");
}

TEST(ScriptedServer, SeesTheClientClose)
{
    ScriptedServer server({ScriptedResponse("x")});
    {
        RawClient client(server.Port());
        client.Send("GET / HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.Receive(1), "x");
        EXPECT_FALSE(server.WaitForClientClose(0, std::chrono::milliseconds(50)));
    }
    EXPECT_TRUE(server.WaitForClientClose(0, std::chrono::seconds(5)));
}

} // namespace
} // namespace morvel::test
