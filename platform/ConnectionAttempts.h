#pragma once

#include "NativeHandles.h"
#include "platform/HostAddresses.h"

#include <chrono>
#include <string>
#include <vector>

namespace morvel {

// How long an attempt has before the next one starts beside it.
inline constexpr std::chrono::milliseconds kAttemptDelay{250};

// The time the race goes by: what time it is, and the wait for the attempts, where time passes.
// SystemConnectionClock in the program; a test moves one of its own on.
class ConnectionClock
{
  public:
    virtual ~ConnectionClock() = default;
    virtual std::chrono::steady_clock::time_point Now() = 0;
    // As attempts::WaitForAny.
    virtual std::vector<bool> WaitForAny(const std::vector<NativeSocket>& sockets,
                                         std::chrono::milliseconds timeout) = 0;
};

// The steady clock and the system's own wait.
ConnectionClock& SystemConnectionClock();

// The order the attempts are started in: the families take turns, the first being the family of the
// resolver's first answer, and each family keeps the resolver's order. Pure.
std::vector<SocketAddress> InterleaveFamilies(std::vector<SocketAddress> addresses);

// Connects to the first address of addresses that accepts, in their order: each attempt starts
// attemptDelay after the one before unless one has connected, or at once when the one before fails;
// attempts already started keep running, the first to connect wins and the others are closed. All of it
// takes at most timeout (negative: no limit), as clock tells the time. Returns the connected socket,
// non-blocking. Raises NetworkTimeoutError naming peer and the time-out when none connected in time,
// TransientNetworkError with the last failure when every attempt failed.
NativeSocket ConnectFirst(const std::vector<SocketAddress>& addresses, const std::string& peer,
                          std::chrono::milliseconds timeout, std::chrono::milliseconds attemptDelay,
                          ConnectionClock& clock);

// What each system gives the attempts.
namespace attempts {

// A non-blocking socket, never inherited, with its receive buffer tuned (TuneReceiveBuffer), whose
// connect to address has begun; kNoSocket, with failure set, when it could not begin.
NativeSocket Begin(const SocketAddress& address, std::string& failure);

// Waits at most timeout until one or more of sockets has finished connecting, one way or the other;
// returns whether each has.
std::vector<bool> WaitForAny(const std::vector<NativeSocket>& sockets, std::chrono::milliseconds timeout);

// Of a socket whose connect has finished: "" when it connected, else the reason it did not.
std::string Outcome(NativeSocket socket);

void CloseSocket(NativeSocket socket);

} // namespace attempts

} // namespace morvel
