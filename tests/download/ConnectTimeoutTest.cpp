// The client's connect time-out against a listener that never answers: a Linux socket trick, so apart from
// the scripted-server tables that run on both systems.
#include "download/HttpClient.h"
#include "download/HttpError.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace morvel {
namespace {

using namespace std::chrono_literals;

// Counts what a GET tells: a connect that timed out tells nothing.
struct EventCount : TransferObserver
{
    int events = 0;
    void OnConnected() override { ++events; }
    void OnDisconnected() override { ++events; }
    void OnWorkBegin(std::int64_t) override { ++events; }
    void OnWork(std::int64_t) override { ++events; }
    void OnWorkEnd() override { ++events; }
};

// A listening socket on 127.0.0.1 whose accept queue is already full, so that a further connect gets
// no answer.
class FullListener
{
  public:
    FullListener()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listen_, 0), 0);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~FullListener()
    {
        ::close(filler_);
        ::close(listen_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/f"; }

  private:
    int listen_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};

TEST(HttpClient, FailsAConnectThatWaitsPastTheTimeOut)
{
    FullListener listener;
    HttpClient http;
    http.ConnectTimeout = 200ms;
    EventCount log;
    MemoryStream content;
    EXPECT_THROW(http.Get(listener.Url(), content, &log), HttpTimeoutError);
    EXPECT_EQ(log.events, 0);
    EXPECT_FALSE(http.Connected());
}

} // namespace
} // namespace morvel
