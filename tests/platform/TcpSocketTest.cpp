// The move from a plain socket into a pipe, which the temporary file takes a body through without a copy:
// the bytes, the end and the failures, told as Read tells them.
#include "platform/TcpSocket.h"
#include "platform/NetworkError.h"
#include "tests/support/ScriptedServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace morvel {
namespace {

using test::ScriptedResponse;
using test::ScriptedServer;
using namespace std::chrono_literals;

// A pipe for the test's life.
class Pipe
{
  public:
    Pipe() { EXPECT_EQ(::pipe2(ends_, O_CLOEXEC), 0); }
    ~Pipe()
    {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int WritingEnd() const { return ends_[1]; }
    // Takes count bytes out of the pipe.
    std::string Take(std::size_t count)
    {
        std::string bytes(count, '\0');
        std::size_t got = 0;
        while (got < count) {
            const ssize_t read = ::read(ends_[0], bytes.data() + got, count - got);
            if (read <= 0)
                break;
            got += static_cast<std::size_t>(read);
        }
        bytes.resize(got);
        return bytes;
    }

  private:
    int ends_[2] = {-1, -1};
};

// Moves what the server sends into a pipe until the end or a failure: the bytes, then "|end", or "|" and
// the failure's message.
std::string MoveAll(TcpSocket& socket, std::chrono::milliseconds timeout)
{
    Pipe pipe;
    std::string result;
    try {
        for (;;) {
            const auto moved = socket.MoveIntoPipe(pipe.WritingEnd(), 65536, timeout);
            if (!moved)
                return result + "|refused";
            if (*moved == 0)
                return result + "|end";
            result += pipe.Take(*moved);
        }
    } catch (const NetworkError& failure) {
        return result + "|" + failure.what();
    }
}

TEST(TcpSocket, MovesWhatArrivesIntoAPipeAndTellsTheEndAsReadDoes)
{
    struct Case
    {
        const char* name;
        ScriptedResponse response;
        std::string moved; // with PEER for the server's address
        bool openAfter;
    };
    const std::string body(200000, 'b');
    const Case cases[] = {
        {"bytes in pieces, then the close", ScriptedResponse().Send("hello").Pause(50ms).Send(body).Close(),
         "hello" + body + "|end", true},
        {"a reset", ScriptedResponse().Pause(50ms).Reset(),
         "|cannot read from PEER: Connection reset by peer", false},
        {"nothing within the time-out", ScriptedResponse().Pause(10s).Close(),
         "|cannot read from PEER: nothing came for 200 ms", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.response});
        TcpSocket socket;
        socket.Connect("127.0.0.1", server.Port(), 2s);
        socket.WriteAll("GET / HTTP/1.1\r\nHost: " + server.HostAndPort() + "\r\n\r\n", 2s);

        std::string expected = c.moved;
        if (const auto at = expected.find("PEER"); at != std::string::npos)
            expected.replace(at, 4, server.HostAndPort());
        EXPECT_EQ(MoveAll(socket, 200ms), expected);
        EXPECT_EQ(socket.IsOpen(), c.openAfter);
    }
}

} // namespace
} // namespace morvel
