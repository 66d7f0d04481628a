/*
 * Listens on a given local address and tells whether a client has connected. With dead set, it
 * takes up the listening queue with a connection of its own, which is held until the destructor.
 * Two further functions read properties of a socket: whether child processes can inherit it and
 * whether it blocks.
 */
#include "tests/support/LoopbackListener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

namespace morvel::test {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& ip)
{
    throw std::runtime_error("loopback listener: cannot " + what + " on " + ip + ": Winsock error " +
                             std::to_string(WSAGetLastError()));
}

} // namespace

// Winsock is started by ResolveHost, which comes first.
LoopbackListener::LoopbackListener(const std::string& ip, bool dead, int port)
{
    // The address also settles the family, so one path serves IPv4 and IPv6.
    const SocketAddress any = ResolveHost(ip, port).at(0);
    const int family = any.IsV6 ? AF_INET6 : AF_INET;
    listen_ = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_storage bound{};
    int length = sizeof bound;
    // The conditions run in order and stop at the first failure. The sockets are closed by hand
    // here and below, because the destructor does not run for a constructor that throws.
    if (listen_ == INVALID_SOCKET ||
        ::bind(listen_, reinterpret_cast<const sockaddr*>(any.Bytes.data()), static_cast<int>(any.Length)) !=
            0 ||
        ::listen(listen_, dead ? 0 : 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        ::closesocket(listen_);
        Fail("listen", ip);
    }
    const auto boundPort = any.IsV6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&bound)->sin_port;
    // Resolved again with the port really bound, which differs from the one asked for when that
    // was 0.
    address_ = ResolveHost(ip, ntohs(boundPort)).at(0);
    if (dead) {
        // A backlog of 0 holds one connection: the filler's.
        filler_ = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
        if (filler_ == INVALID_SOCKET ||
            ::connect(filler_, reinterpret_cast<const sockaddr*>(address_.Bytes.data()),
                      static_cast<int>(address_.Length)) != 0) {
            ::closesocket(filler_);
            ::closesocket(listen_);
            Fail("fill the queue", ip);
        }
    }
    // Accepted never waits.
    u_long nonBlocking = 1;
    ::ioctlsocket(listen_, static_cast<long>(FIONBIO), &nonBlocking);
}

LoopbackListener::~LoopbackListener()
{
    if (filler_ != kNoSocket)
        ::closesocket(filler_);
    ::closesocket(listen_);
}

bool LoopbackListener::Accepted() const
{
    // Takes the connection out of the queue and closes it, so each true stands for one client and
    // a second call looks for another.
    const SOCKET accepted = ::accept(listen_, nullptr, nullptr);
    if (accepted == INVALID_SOCKET)
        return false;
    ::closesocket(accepted);
    return true;
}

bool IsInheritable(NativeSocket socket)
{
    DWORD flags = 0;
    if (!GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags))
        throw std::runtime_error("cannot read the flags of a socket's handle");
    return (flags & HANDLE_FLAG_INHERIT) != 0;
}

// Windows cannot be asked whether a socket blocks; a read with a short receive time-out tells: one that
// would wait fails with WSAETIMEDOUT once the time-out has passed, a non-blocking one with WSAEWOULDBLOCK
// at once.
bool IsNonBlocking(NativeSocket socket)
{
    // In milliseconds. It bounds the read below on a blocking socket.
    DWORD timeout = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    char byte = 0;
    // Needs a socket with nothing to read: if bytes are waiting, the read succeeds and the result
    // is false. MSG_PEEK leaves such bytes in place.
    const bool nonBlocking =
        ::recv(socket, &byte, 1, MSG_PEEK) == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;
    // 0 means no time-out.
    timeout = 0;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    return nonBlocking;
}

} // namespace morvel::test
