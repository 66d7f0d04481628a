// Connection attempts against listeners on 127.x and ::1 given as already resolved addresses: the order of
// the families, the race between dead and live addresses, and the one deadline for all of them. Then whole
// GETs to names that /etc/hosts gives several addresses, which run where ctest runs them, in a mount
// namespace of their own with its own hosts file.
#include "platform/ConnectionAttempts.h"
#include "download/HttpClient.h"
#include "download/MemoryStream.h"
#include "download/OpenConnection.h"
#include "platform/NetworkError.h"
#include "platform/TcpSocket.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace morvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

SocketAddress Address(bool isV6, const std::string& text)
{
    SocketAddress address;
    address.IsV6 = isV6;
    address.Text = text;
    return address;
}

TEST(InterleaveFamilies, TakesTurnsStartingWithTheResolversFirstFamily)
{
    struct Case
    {
        std::vector<std::string> resolved; // "6:x" or "4:x", in the resolver's order
        std::vector<std::string> ordered;
    };
    const Case cases[] = {
        {{}, {}},
        {{"4:a"}, {"a"}},
        {{"6:a", "6:b", "4:c", "4:d"}, {"a", "c", "b", "d"}},
        {{"4:a", "4:b", "6:c"}, {"a", "c", "b"}},
        {{"4:a", "6:b", "6:c", "6:d", "4:e"}, {"a", "b", "e", "c", "d"}},
        {{"6:a", "6:b", "6:c"}, {"a", "b", "c"}},
    };
    for (const Case& row : cases) {
        std::vector<SocketAddress> resolved;
        for (const std::string& one : row.resolved)
            resolved.push_back(Address(one[0] == '6', one.substr(2)));
        std::vector<std::string> ordered;
        for (const SocketAddress& address : InterleaveFamilies(resolved))
            ordered.push_back(address.Text);
        EXPECT_EQ(ordered, row.ordered) << testing::PrintToString(row.resolved);
    }
}

// A listening socket on ip and a port of its own, with the address the attempts are given.
class Listener
{
  public:
    // A dead listener's queue is filled at once, so that the kernel drops every further connect's SYN and
    // the connect gets no answer at all.
    Listener(const std::string& ip, bool dead, int port = 0)
    {
        SocketAddress any = attempts::Resolve(ip, port).at(0);
        listen_ = ::socket(any.IsV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(any.Bytes.data()),
                         static_cast<socklen_t>(any.Length)),
                  0);
        EXPECT_EQ(::listen(listen_, dead ? 0 : 8), 0);
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &length);
        const auto boundPort = any.IsV6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&bound)->sin_port;
        address_ = attempts::Resolve(ip, ntohs(boundPort)).at(0);
        if (dead) {
            filler_ = ::socket(any.IsV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            EXPECT_EQ(::connect(filler_, reinterpret_cast<sockaddr*>(address_.Bytes.data()),
                                static_cast<socklen_t>(address_.Length)),
                      0);
        }
    }
    ~Listener()
    {
        if (filler_ >= 0)
            ::close(filler_);
        ::close(listen_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    const SocketAddress& Address() const { return address_; }
    // Whether a connection has come in.
    bool Accepted() const
    {
        const int accepted = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0)
            return false;
        ::close(accepted);
        return true;
    }

  private:
    int listen_ = -1;
    int filler_ = -1;
    SocketAddress address_;
};

// An address on ip where nothing listens, so a connect is refused at once.
SocketAddress Refusing(const std::string& ip)
{
    Listener gone(ip, false);
    return gone.Address();
}

std::chrono::milliseconds Since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(ConnectionAttempts, TheFirstLiveAddressInTurnWinsOverDeadOnesOfBothFamilies)
{
    Listener dead6("::1", true);
    Listener live6("::1", false);
    Listener dead4("127.0.0.2", true);
    Listener live4("127.0.0.1", false);
    // In turns: dead6, dead4, live6, live4. The third starts two attempt delays in, and wins.
    const auto ordered =
        InterleaveFamilies({dead6.Address(), live6.Address(), dead4.Address(), live4.Address()});
    TcpSocket socket;
    const auto start = Clock::now();
    socket.Connect(ordered, "name:80", 5s);
    const auto took = Since(start);

    EXPECT_TRUE(socket.IsOpen());
    EXPECT_TRUE(live6.Accepted());
    EXPECT_FALSE(live4.Accepted());
    EXPECT_GE(took, 2 * TcpSocket::kAttemptDelay - 20ms);
    EXPECT_LT(took, 3s); // far from 2 x the time-out that one attempt at a time would take
    // The winner is what the socket always was: non-blocking and never inherited.
    EXPECT_NE(::fcntl(socket.NativeHandle(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(socket.NativeHandle(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(ConnectionAttempts, AnAttemptThatIsRefusedHandsOverAtOnce)
{
    Listener live("127.0.0.1", false);
    std::vector<SocketAddress> addresses;
    for (int i = 0; i < 8; ++i)
        addresses.push_back(Refusing(i % 2 == 0 ? "::1" : "127.0.0.3"));
    addresses.push_back(live.Address());
    TcpSocket socket;
    const auto start = Clock::now();
    socket.Connect(addresses, "name:80", 30s);
    EXPECT_TRUE(live.Accepted());
    EXPECT_LT(Since(start), 8 * TcpSocket::kAttemptDelay); // no attempt waited its delay out
}

TEST(ConnectionAttempts, FailsWithinOneTimeOutForAllAddressesTogether)
{
    std::vector<std::unique_ptr<Listener>> dead;
    std::vector<SocketAddress> addresses;
    for (const char* ip : {"::1", "127.0.0.2", "::1", "127.0.0.3", "::1", "127.0.0.4"}) {
        dead.push_back(std::make_unique<Listener>(ip, true));
        addresses.push_back(dead.back()->Address());
    }
    TcpSocket socket;
    const auto start = Clock::now();
    try {
        socket.Connect(addresses, "name:80", 1s);
        ADD_FAILURE() << "connected to a dead address";
    } catch (const NetworkTimeoutError& failure) {
        EXPECT_STREQ(failure.what(), "cannot connect to name:80: no answer within 1000 ms");
    }
    EXPECT_LT(Since(start), 3s); // one attempt at a time would take 6 s
    EXPECT_FALSE(socket.IsOpen());
}

TEST(ConnectionAttempts, SaysWhyWhenEveryAddressRefuses)
{
    TcpSocket socket;
    try {
        socket.Connect({Refusing("::1"), Refusing("127.0.0.1")}, "name:80", 30s);
        ADD_FAILURE() << "connected";
    } catch (const NetworkTimeoutError& failure) {
        ADD_FAILURE() << failure.what();
    } catch (const NetworkError& failure) {
        EXPECT_STREQ(failure.what(), "cannot connect to name:80: Connection refused");
    }
    EXPECT_THROW(socket.Connect({}, "name:80", 30s), NetworkError);
}

TEST(CertificateName, LeavesOutOneTrailingDot)
{
    EXPECT_EQ(CertificateName("localhost."), "localhost");
    EXPECT_EQ(CertificateName("a.example."), "a.example");
    EXPECT_EQ(CertificateName("a.example"), "a.example");
    EXPECT_EQ(CertificateName("."), ".");
}

TEST(OpenConnection, TheHandshakeTimeOutNamesTheLimitAsSet)
{
    // A plain server never answers the client's hello.
    test::ScriptedServer silent({});
    HttpClient http;
    http.ConnectTimeout = 300ms;
    MemoryStream content;
    try {
        http.Get("https://127.0.0.1:" + std::to_string(silent.Port()) + "/f", content);
        ADD_FAILURE() << "fetched from a server that never answers";
    } catch (const NetworkTimeoutError& failure) {
        EXPECT_TRUE(std::string(failure.what()).ends_with(": the TLS handshake took longer than 300 ms"))
            << failure.what();
    }
}

// Whether /etc/hosts gives the names of the tests below: ::1 then 127.0.0.1 for dead-first.test, and
// 127.0.0.1 for "localhost." as written.
bool HostsFileGivesTheNames()
{
    try {
        const auto addresses = attempts::Resolve("dead-first.test", 80);
        return addresses.size() == 2 && addresses[0].IsV6 && !addresses[1].IsV6 &&
               !attempts::Resolve("localhost.", 80).empty();
    } catch (const NetworkError&) {
        return false;
    }
}

class NamedHosts : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!HostsFileGivesTheNames())
            GTEST_SKIP()
                << "/etc/hosts does not give the test names; ctest runs these in a namespace that has them";
    }

    // The body of an https GET to url, or the failure's message.
    std::string Fetch(const std::string& url)
    {
        MemoryStream content;
        try {
            http.Get(url, content);
        } catch (const std::exception& failure) {
            return std::string("failed: ") + failure.what();
        }
        return std::string(content.View());
    }

    test::TestCertificateAuthority authority;
    test::TrustedAuthority trusted{authority};
    HttpClient http;
};

TEST_F(NamedHosts, HttpsToANameWhoseFirstAddressIsDeadGetsItsHandshake)
{
    test::ScriptedServer server({test::HttpReplyWithLength(200, "OK", {}, "the body")},
                                authority.Issue("DNS:dead-first.test"));
    Listener dead("::1", true, server.Port());
    // The live address connects one attempt delay in: the handshake must still have its whole second.
    http.ConnectTimeout = 1s;
    EXPECT_EQ(Fetch("https://dead-first.test:" + std::to_string(server.Port()) + "/f"), "the body");
}

TEST_F(NamedHosts, HttpsToANameWithATrailingDotChecksTheNameWithoutIt)
{
    test::ScriptedServer server({test::HttpReplyWithLength(200, "OK", {}, "the body")},
                                authority.Issue("DNS:localhost"));
    const std::string hostAndPort = "localhost.:" + std::to_string(server.Port());
    EXPECT_EQ(Fetch("https://" + hostAndPort + "/f"), "the body");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].Head.find("\r\nHost: " + hostAndPort + "\r\n"), std::string::npos);
}

} // namespace
} // namespace morvel
