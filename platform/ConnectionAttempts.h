#pragma once

#include "NativeHandles.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace morvel {

// One address a host name resolved to, in the system's own socket-address form, with the port.
struct SocketAddress
{
    bool IsV6 = false;
    std::array<unsigned char, 128> Bytes{}; // the system's sockaddr, of Length bytes
    std::size_t Length = 0;
    std::string Text; // the address as written, for tests and messages
};

// The order the attempts are started in: the families take turns, the first being the family of the
// resolver's first answer, and each family keeps the resolver's order. Pure.
std::vector<SocketAddress> InterleaveFamilies(std::vector<SocketAddress> addresses);

// Connects to the first address of addresses that accepts, in their order: each attempt starts
// attemptDelay after the one before unless one has connected, or at once when the one before fails;
// attempts already started keep running, the first to connect wins and the others are closed. All of it
// takes at most timeout (negative: no limit). Returns the connected socket, non-blocking. Raises
// NetworkTimeoutError naming peer and the time-out when none connected in time, NetworkError with the
// last failure when every attempt failed.
NativeSocket ConnectFirst(const std::vector<SocketAddress>& addresses, const std::string& peer,
                          std::chrono::milliseconds timeout, std::chrono::milliseconds attemptDelay);

// What each system gives the attempts.
namespace attempts {

// Receive buffer asked for before connecting. Left to itself the kernel starts small and grows the window
// slowly, which holds a fast local link to a fraction of its speed.
inline constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

// Every address of host, for port, in the resolver's order. Raises NetworkError when the name is unknown.
std::vector<SocketAddress> Resolve(const std::string& host, int port);

// A non-blocking socket, never inherited, with a receive buffer of kReceiveBufferBytes asked for, whose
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
