/*
 * Listens on a given address, IPv4 or IPv6, for tests that need a real peer on the same machine. A
 * dead listener also connects a filler to itself that takes the only place in its queue, so that
 * later attempts hang; otherwise Accepted tells whether a client has arrived.
 */
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace morvel::test {

LoopbackListener::LoopbackListener(const std::string& ip, bool dead, int port)
{
    const SocketAddress any = ResolveHost(ip, port).at(0);
    const int family = any.IsV6 ? AF_INET6 : AF_INET;
    listen_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Large enough for either family's address, which getsockname fills in.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (listen_ < 0 ||
        ::bind(listen_, reinterpret_cast<const sockaddr*>(any.Bytes.data()),
               static_cast<socklen_t>(any.Length)) != 0 ||
        ::listen(listen_, dead ? 0 : 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(listen_);
        throw std::runtime_error("loopback listener: cannot listen on " + ip + ": " + reason);
    }
    const auto boundPort = any.IsV6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&bound)->sin_port;
    // Resolved again with the bound port: if port was 0, the system chose one, and address_ must
    // carry that number.
    address_ = ResolveHost(ip, ntohs(boundPort)).at(0);
    if (!dead)
        return;
    // A backlog of 0 holds one connection: the filler's.
    filler_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The filler is blocking, unlike the listener, so connect returns only once the connection is
    // made and the queue is full.
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<const sockaddr*>(address_.Bytes.data()),
                                 static_cast<socklen_t>(address_.Length)) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(filler_);
        ::close(listen_);
        // Both sockets are closed by hand above, because the destructor does not run after this
        // throw.
        throw std::runtime_error("loopback listener: cannot fill the queue on " + ip + ": " + reason);
    }
}

LoopbackListener::~LoopbackListener()
{
    if (filler_ != kNoSocket)
        ::close(filler_);
    ::close(listen_);
}

bool LoopbackListener::Accepted() const
{
    // The listener is non-blocking, so this returns at once when no client waits. Each success
    // takes one connection off the queue and closes it; on a dead listener the first would be the
    // filler's.
    const int accepted = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0)
        return false;
    ::close(accepted);
    return true;
}

bool IsInheritable(NativeSocket socket)
{
    // FD_CLOEXEC is a descriptor flag, read with F_GETFD; without it a program started by exec
    // keeps the socket.
    return (::fcntl(socket, F_GETFD) & FD_CLOEXEC) == 0;
}

bool IsNonBlocking(NativeSocket socket)
{
    // O_NONBLOCK is a file status flag, so it needs F_GETFL instead.
    return (::fcntl(socket, F_GETFL) & O_NONBLOCK) != 0;
}

} // namespace morvel::test
