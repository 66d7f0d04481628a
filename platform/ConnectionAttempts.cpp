#include "platform/ConnectionAttempts.h"

#include "platform/NetworkError.h"

#include <algorithm>

// The race of connection attempts, the same on every system: each system gives the sockets and the wait.
namespace morvel {

namespace {

using Clock = std::chrono::steady_clock;

class SteadyConnectionClock final : public ConnectionClock
{
  public:
    Clock::time_point Now() override { return Clock::now(); }
    std::vector<bool> WaitForAny(const std::vector<NativeSocket>& sockets,
                                 std::chrono::milliseconds timeout) override
    {
        return attempts::WaitForAny(sockets, timeout);
    }
};

// The attempts that are running; whatever is still here at the end is closed.
class RunningAttempts
{
  public:
    RunningAttempts() = default;
    ~RunningAttempts()
    {
        for (const NativeSocket socket : sockets_)
            attempts::CloseSocket(socket);
    }
    RunningAttempts(const RunningAttempts&) = delete;
    RunningAttempts& operator=(const RunningAttempts&) = delete;

    bool Empty() const { return sockets_.empty(); }
    const std::vector<NativeSocket>& Sockets() const { return sockets_; }
    void Add(NativeSocket socket) { sockets_.push_back(socket); }
    // Takes the socket at index out of the race, for the caller to keep or close.
    NativeSocket Take(std::size_t index)
    {
        const NativeSocket socket = sockets_[index];
        sockets_.erase(sockets_.begin() + static_cast<std::ptrdiff_t>(index));
        return socket;
    }

  private:
    std::vector<NativeSocket> sockets_;
};

std::chrono::milliseconds Until(Clock::time_point when, Clock::time_point now)
{
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(when - now), std::chrono::milliseconds(0));
}

} // namespace

ConnectionClock& SystemConnectionClock()
{
    // Keeps nothing: one for the whole process serves every connection.
    static SteadyConnectionClock clock;
    return clock;
}

std::vector<SocketAddress> InterleaveFamilies(std::vector<SocketAddress> addresses)
{
    if (addresses.empty())
        return addresses;
    const bool firstIsV6 = addresses.front().IsV6;
    std::vector<SocketAddress> first;
    std::vector<SocketAddress> second;
    for (auto& address : addresses)
        (address.IsV6 == firstIsV6 ? first : second).push_back(std::move(address));
    std::vector<SocketAddress> ordered;
    ordered.reserve(first.size() + second.size());
    for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
        if (i < first.size())
            ordered.push_back(std::move(first[i]));
        if (i < second.size())
            ordered.push_back(std::move(second[i]));
    }
    return ordered;
}

NativeSocket ConnectFirst(const std::vector<SocketAddress>& addresses, const std::string& peer,
                          std::chrono::milliseconds timeout, std::chrono::milliseconds attemptDelay,
                          ConnectionClock& clock)
{
    const bool limited = timeout.count() >= 0;
    const auto deadline = clock.Now() + (limited ? timeout : std::chrono::milliseconds(0));
    RunningAttempts running;
    std::string failure = "no address";
    std::size_t next = 0;
    auto nextStart = clock.Now();
    for (;;) {
        auto now = clock.Now();
        if (limited && now >= deadline)
            break;
        if (next < addresses.size() && (running.Empty() || now >= nextStart)) {
            const NativeSocket started = attempts::Begin(addresses[next++], failure);
            if (started != kNoSocket) {
                running.Add(started);
                nextStart = now + attemptDelay;
            }
            continue; // one that could not begin is followed at once
        }
        // Refused or unreachable on every address: a server that is starting or a network that is coming
        // back may well answer the next try.
        if (running.Empty())
            throw TransientNetworkError("cannot connect to " + peer + ": " + failure);

        auto wait = limited ? Until(deadline, now) : std::chrono::milliseconds(-1);
        if (next < addresses.size() && (wait.count() < 0 || Until(nextStart, now) < wait))
            wait = Until(nextStart, now);
        const std::vector<bool> finished = clock.WaitForAny(running.Sockets(), wait);
        // In the order they were started, so that of two that connected together the earlier one wins.
        std::vector<std::size_t> failed;
        for (std::size_t i = 0; i < finished.size(); ++i) {
            if (!finished[i])
                continue;
            std::string outcome = attempts::Outcome(running.Sockets()[i]);
            if (outcome.empty())
                return running.Take(i); // the others are closed as running goes
            failure = std::move(outcome);
            failed.push_back(i);
        }
        for (auto i = failed.rbegin(); i != failed.rend(); ++i)
            attempts::CloseSocket(running.Take(*i));
        if (!failed.empty())
            nextStart = clock.Now(); // a failed attempt hands over to the next at once
    }
    throw NetworkTimeoutError("cannot connect to " + peer + ": no answer within " +
                              std::to_string(timeout.count()) + " ms");
}

} // namespace morvel
