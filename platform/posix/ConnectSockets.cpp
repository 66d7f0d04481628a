/*
 * Looks up a host's addresses and makes non-blocking TCP connections to them. An address from
 * Resolve goes to Begin, which starts connecting and returns the socket; WaitForAny polls such
 * sockets, and Outcome tells how a finished one ended. No state is kept here between calls: the
 * caller holds the sockets and ends each with CloseSocket.
 */
#include "platform/ConnectionAttempts.h"
#include "platform/Waits.h"

#include "platform/NetworkError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The sockets and the wait of the connection attempts, with POSIX calls.
namespace morvel::attempts {

namespace {

// The address of address as written, for messages.
std::string AddressText(const addrinfo& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = nullptr;
    if (address.ai_family == AF_INET6)
        bytes = &reinterpret_cast<const sockaddr_in6*>(address.ai_addr)->sin6_addr;
    else
        bytes = &reinterpret_cast<const sockaddr_in*>(address.ai_addr)->sin_addr;
    if (::inet_ntop(address.ai_family, bytes, text, sizeof text) == nullptr)
        return "?";
    return text;
}

} // namespace

std::vector<SocketAddress> Resolve(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0)
        throw NetworkError("cannot resolve host " + host + ": " + ::gai_strerror(lookup));
    std::vector<SocketAddress> addresses;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        // The length check keeps the memcpy below within Bytes.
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
    const int made =
        ::socket(address.IsV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (made < 0) {
        failure = std::strerror(errno);
        return kNoSocket;
    }
    ::setsockopt(made, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    // EINPROGRESS means the attempt is under way, not failed: its end shows later, when poll
    // reports the socket.
    if (::connect(made, reinterpret_cast<const sockaddr*>(address.Bytes.data()),
                  static_cast<socklen_t>(address.Length)) != 0 &&
        errno != EINPROGRESS) {
        // Read before close, which may change errno.
        failure = std::strerror(errno);
        ::close(made);
        return kNoSocket;
    }
    return made;
}

std::vector<bool> WaitForAny(const std::vector<NativeSocket>& sockets, std::chrono::milliseconds timeout)
{
    std::vector<pollfd> waiting;
    for (const NativeSocket socket : sockets)
        waiting.push_back({socket, POLLOUT, 0});
    // An interrupted wait reports nothing finished: the caller looks at the clock and waits again.
    if (::poll(waiting.data(), waiting.size(), PollMilliseconds(timeout)) < 0 && errno != EINTR)
        throw NetworkError(std::string("cannot wait for a connection: ") + std::strerror(errno));
    std::vector<bool> finished;
    // poll reports POLLERR and POLLHUP unasked, so a refused connection counts as finished too.
    // The results stand in the order of sockets.
    for (const pollfd& one : waiting)
        finished.push_back(one.revents != 0);
    return finished;
}

std::string Outcome(NativeSocket socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR is 0 for a connection still under way as well, so this means success only once
    // WaitForAny has reported the socket. Reading it also clears it: a second call would not
    // repeat the error.
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    return error == 0 ? "" : std::strerror(error);
}

void CloseSocket(NativeSocket socket)
{
    ::close(socket);
}

} // namespace morvel::attempts
