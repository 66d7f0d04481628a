/*
 * Makes TCP connections with Winsock without blocking on any one of them. Resolve turns a host
 * into socket addresses, and Begin starts a connection to one of them and usually returns before
 * it is settled. WaitForAny then tells which sockets have news, and Outcome whether such a socket
 * connected or why it failed. A socket from Begin belongs to the caller, who ends it with
 * CloseSocket.
 */
#include "platform/ConnectionAttempts.h"
#include "platform/Waits.h"

#include "platform/NetworkError.h"
#include "platform/win32/SystemText.h"

// With windows.h, whose HANDLE it needs too.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

// The sockets and the wait of the connection attempts, with Winsock.
namespace morvel::attempts {

namespace {

std::string Reason(int error)
{
    return win32::ErrorText(static_cast<unsigned long>(error));
}

// Winsock is started once for the process and left running to its end.
void StartWinsock()
{
    // The static runs WSAStartup once, even with several threads, and keeps its result: after a
    // failed start each later call raises the same error without another try.
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        throw NetworkError("cannot start Winsock: " + Reason(started));
}

// The address of address as written, for messages.
std::string AddressText(const addrinfo& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    void* bytes = nullptr;
    if (address.ai_family == AF_INET6)
        bytes = &reinterpret_cast<sockaddr_in6*>(address.ai_addr)->sin6_addr;
    else
        bytes = &reinterpret_cast<sockaddr_in*>(address.ai_addr)->sin_addr;
    if (::inet_ntop(address.ai_family, bytes, text, sizeof text) == nullptr)
        return "?";
    return text;
}

} // namespace

std::vector<SocketAddress> Resolve(const std::string& host, int port)
{
    StartWinsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0)
        throw NetworkError("cannot resolve host " + host + ": " + Reason(lookup));
    std::vector<SocketAddress> addresses;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        // Begin knows only these two families, and the copy below must fit the fixed size of
        // Bytes. If no entry passes, the list returned is empty.
        if ((address->ai_family != AF_INET && address->ai_family != AF_INET6) ||
            address->ai_addrlen > SocketAddress{}.Bytes.size())
            continue;
        SocketAddress kept;
        kept.IsV6 = address->ai_family == AF_INET6;
        std::memcpy(kept.Bytes.data(), address->ai_addr, address->ai_addrlen);
        kept.Length = address->ai_addrlen;
        kept.Text = AddressText(*address);
        addresses.push_back(std::move(kept));
    }
    ::freeaddrinfo(found);
    return addresses;
}

NativeSocket Begin(const SocketAddress& address, std::string& failure)
{
    StartWinsock();
    // Never inherited: a program started later must not hold the connection open.
    const SOCKET made = ::WSASocketW(address.IsV6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (made == INVALID_SOCKET) {
        failure = Reason(WSAGetLastError());
        return kNoSocket;
    }
    // Set before connect, which would otherwise block until the connection is settled. The receive
    // buffer comes first too, since TCP agrees its window scaling in the handshake.
    u_long nonBlocking = 1;
    ::ioctlsocket(made, static_cast<long>(FIONBIO), &nonBlocking);
    ::setsockopt(made, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&kReceiveBufferBytes),
                 sizeof kReceiveBufferBytes);
    if (::connect(made, reinterpret_cast<const sockaddr*>(address.Bytes.data()),
                  static_cast<int>(address.Length)) != 0) {
        const int error = WSAGetLastError();
        // WSAEWOULDBLOCK only means that the connection is under way. Any other error is final,
        // and was read before closesocket could overwrite it.
        if (error != WSAEWOULDBLOCK) {
            failure = Reason(error);
            ::closesocket(made);
            return kNoSocket;
        }
    }
    return made;
}

std::vector<bool> WaitForAny(const std::vector<NativeSocket>& sockets, std::chrono::milliseconds timeout)
{
    // A failed connect shows as an error or a hang-up rather than as writable; either ends the wait, and
    // Outcome finds out which.
    std::vector<WSAPOLLFD> waiting;
    for (const NativeSocket socket : sockets)
        waiting.push_back({socket, POLLWRNORM, 0});
    if (::WSAPoll(waiting.data(), static_cast<ULONG>(waiting.size()), PollMilliseconds(timeout)) ==
        SOCKET_ERROR)
        throw NetworkError("cannot wait for a connection: " + Reason(WSAGetLastError()));
    // One entry per socket, in the order given: with news on the second of three this is false,
    // true, false. After a timeout every entry is false.
    std::vector<bool> finished;
    for (const WSAPOLLFD& one : waiting)
        finished.push_back(one.revents != 0);
    return finished;
}

std::string Outcome(NativeSocket socket)
{
    // SO_ERROR is also 0 while a connection is still under way, so an empty answer means connected
    // only once WaitForAny has marked the socket.
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        error = WSAGetLastError();
    return error == 0 ? "" : Reason(error);
}

void CloseSocket(NativeSocket socket)
{
    ::closesocket(socket);
}

} // namespace morvel::attempts
