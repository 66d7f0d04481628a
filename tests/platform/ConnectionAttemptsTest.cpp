// Connection attempts against listeners on 127.x and ::1 given as already resolved addresses: the order of
// the families, the race between dead and live addresses on a clock the test moves, and the one deadline
// for all of them. The same source runs on every system.
#include "platform/ConnectionAttempts.h"
#include "platform/NetworkError.h"
#include "platform/TcpSocket.h"
#include "tests/support/LoopbackListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvel {
namespace {

using namespace std::chrono_literals;
using test::LoopbackListener;
using test::RefusingAddress;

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

// A clock that moves only when the race waits: a connect to this machine that has not finished within a
// tenth of a second of real time never will (its listener is dead), so the wait then takes its whole
// time-out on this clock at once. What finishes within that tenth finishes at once. Keeps each wait as
// "when: how many attempts were running".
class TestClock final : public ConnectionClock
{
  public:
    std::chrono::steady_clock::time_point Now() override { return now_; }
    std::vector<bool> WaitForAny(const std::vector<NativeSocket>& sockets,
                                 std::chrono::milliseconds timeout) override
    {
        waits.push_back(std::to_string(Elapsed().count()) + ": " + std::to_string(sockets.size()));
        const auto real = timeout.count() < 0 ? kLongest : std::min(timeout, kLongest);
        std::vector<bool> finished = attempts::WaitForAny(sockets, real);
        if (std::find(finished.begin(), finished.end(), true) != finished.end())
            return finished;
        if (timeout.count() < 0)
            throw std::logic_error("the race waits without limit for a connect that never ends");
        now_ += timeout;
        return finished;
    }

    std::chrono::milliseconds Elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_ -
                                                                     std::chrono::steady_clock::time_point());
    }
    std::vector<std::string> waits;

  private:
    static constexpr std::chrono::milliseconds kLongest{100};
    std::chrono::steady_clock::time_point now_;
};

// The race's socket, closed at the end of the test.
class Won
{
  public:
    explicit Won(NativeSocket socket) : socket_(socket) {}
    ~Won() { attempts::CloseSocket(socket_); }
    Won(const Won&) = delete;
    Won& operator=(const Won&) = delete;
    NativeSocket Get() const { return socket_; }

  private:
    NativeSocket socket_;
};

TEST(ConnectionAttempts, TheFirstLiveAddressInTurnWinsOverDeadOnesOfBothFamilies)
{
    LoopbackListener dead6("::1", true);
    LoopbackListener live6("::1", false);
    LoopbackListener dead4("127.0.0.2", true);
    LoopbackListener live4("127.0.0.1", false);
    // In turns: dead6, dead4, live6, live4. The third starts two attempt delays in, and wins.
    const auto ordered =
        InterleaveFamilies({dead6.Address(), live6.Address(), dead4.Address(), live4.Address()});
    TestClock clock;
    const Won socket(ConnectFirst(ordered, "name:80", 5s, kAttemptDelay, clock));

    EXPECT_EQ(clock.waits, (std::vector<std::string>{"0: 1", "250: 2", "500: 3"}));
    EXPECT_EQ(clock.Elapsed(), 2 * kAttemptDelay);
    // The winner is what the socket always was: non-blocking and never inherited. Asked while the
    // connection is still waiting in the listener's queue, with nothing to read and no end.
    EXPECT_FALSE(test::IsInheritable(socket.Get()));
    EXPECT_TRUE(test::IsNonBlocking(socket.Get()));
    EXPECT_TRUE(live6.Accepted());
    EXPECT_FALSE(live4.Accepted());
}

TEST(ConnectionAttempts, AnAttemptThatIsRefusedHandsOverAtOnce)
{
    LoopbackListener live("127.0.0.1", false);
    std::vector<SocketAddress> addresses;
    for (int i = 0; i < 8; ++i)
        addresses.push_back(RefusingAddress(i % 2 == 0 ? "::1" : "127.0.0.3"));
    addresses.push_back(live.Address());
    TestClock clock;
    const Won socket(ConnectFirst(addresses, "name:80", 30s, kAttemptDelay, clock));
    EXPECT_TRUE(live.Accepted());
    EXPECT_EQ(clock.Elapsed(), 0ms); // no attempt waited its delay out
}

TEST(ConnectionAttempts, FailsWithinOneTimeOutForAllAddressesTogether)
{
    std::vector<std::unique_ptr<LoopbackListener>> dead;
    std::vector<SocketAddress> addresses;
    for (const char* ip : {"::1", "127.0.0.2", "::1", "127.0.0.3", "::1", "127.0.0.4"}) {
        dead.push_back(std::make_unique<LoopbackListener>(ip, true));
        addresses.push_back(dead.back()->Address());
    }
    TestClock clock;
    try {
        ConnectFirst(addresses, "name:80", 1s, kAttemptDelay, clock);
        ADD_FAILURE() << "connected to a dead address";
    } catch (const NetworkTimeoutError& failure) {
        EXPECT_STREQ(failure.what(), "cannot connect to name:80: no answer within 1000 ms");
    }
    // One attempt at a time would take 6 s; the fifth never starts.
    EXPECT_EQ(clock.waits, (std::vector<std::string>{"0: 1", "250: 2", "500: 3", "750: 4"}));
    EXPECT_EQ(clock.Elapsed(), 1s);
}

TEST(ConnectionAttempts, SaysWhyWhenEveryAddressRefuses)
{
    TcpSocket socket;
    try {
        socket.Connect({RefusingAddress("::1"), RefusingAddress("127.0.0.1")}, "name:80", 30s);
        ADD_FAILURE() << "connected";
    } catch (const NetworkTimeoutError& failure) {
        ADD_FAILURE() << failure.what();
    } catch (const NetworkError& failure) {
        EXPECT_STREQ(failure.what(), "cannot connect to name:80: Connection refused");
    }
    EXPECT_THROW(socket.Connect({}, "name:80", 30s), NetworkError);
}

} // namespace
} // namespace morvel
