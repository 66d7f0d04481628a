#include "platform/TcpSocket.h"
#include "platform/Waits.h"

#include "platform/NetworkError.h"
#include "platform/posix/SystemErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvel {

namespace {

using posix::IsConnectionEnd;

std::string Reason(int error)
{
    return std::strerror(error);
}

// After a read from socket that failed with error: returns once a read may be tried again, having waited
// for bytes where none had come; raises for every other failure.
void AwaitRetry(TcpSocket& socket, int error, std::chrono::milliseconds timeout)
{
    if (error == EINTR)
        return;
    if (IsConnectionEnd(error)) {
        socket.Close();
        throw ConnectionResetError("cannot read from " + socket.Peer() + ": " + Reason(error));
    }
    if (error != EAGAIN)
        throw NetworkError("cannot read from " + socket.Peer() + ": " + Reason(error));
    if (!socket.Wait(true, timeout))
        throw NetworkTimeoutError("cannot read from " + socket.Peer() + ": nothing came for " +
                                  std::to_string(timeout.count()) + " ms");
}

} // namespace

void TcpSocket::Close()
{
    if (IsOpen())
        ::close(socket_);
    socket_ = kNoSocket;
}

void TcpSocket::Connect(const std::string& host, int port, std::chrono::milliseconds timeout)
{
    Close();
    peer_ = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0)
        throw NetworkError("cannot resolve host " + host + ": " + ::gai_strerror(lookup));

    std::string failure = "no address";
    bool timedOut = false;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        socket_ = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                           address->ai_protocol);
        if (socket_ < 0) {
            failure = Reason(errno);
            continue;
        }
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
        int error = 0;
        if (::connect(socket_, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                if (!Wait(false, timeout)) {
                    timedOut = true;
                    error = ETIMEDOUT;
                } else {
                    socklen_t length = sizeof error;
                    ::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length);
                }
            }
        }
        if (error == 0) {
            ::freeaddrinfo(found);
            return;
        }
        failure = Reason(error);
        Close();
    }
    ::freeaddrinfo(found);
    if (timedOut)
        throw NetworkTimeoutError("cannot connect to " + peer_ + ": no answer within " +
                                  std::to_string(timeout.count()) + " ms");
    throw NetworkError("cannot connect to " + peer_ + ": " + failure);
}

bool TcpSocket::Wait(bool forReading, std::chrono::milliseconds timeout) const
{
    pollfd waiting{socket_, static_cast<short>(forReading ? POLLIN : POLLOUT), 0};
    for (;;) {
        const int ready = ::poll(&waiting, 1, PollMilliseconds(timeout));
        if (ready >= 0)
            return ready > 0;
        if (errno != EINTR)
            throw NetworkError("cannot wait for " + peer_ + ": " + Reason(errno));
    }
}

void TcpSocket::WriteAll(std::string_view bytes, std::chrono::milliseconds timeout)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            throw NetworkError("cannot send to " + peer_ + ": " + Reason(errno));
        if (!Wait(false, timeout))
            throw NetworkTimeoutError("cannot send to " + peer_ + ": it took nothing for " +
                                      std::to_string(timeout.count()) + " ms");
    }
}

std::size_t TcpSocket::Read(char* buffer, std::size_t size, std::chrono::milliseconds timeout)
{
    for (;;) {
        // Try first and wait only when nothing is there: a poll before every read would cost a call.
        const ssize_t got = ::recv(socket_, buffer, size, 0);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        AwaitRetry(*this, errno, timeout);
    }
}

std::optional<std::size_t> TcpSocket::MoveIntoPipe(NativeFile pipe, std::size_t size,
                                                   std::chrono::milliseconds timeout)
{
    if (!IsOpen() || size == 0)
        return std::nullopt;
    for (;;) {
        // Non-blocking on the pipe as well: it has room for size bytes, so the call never waits for it.
        const ssize_t got =
            ::splice(socket_, nullptr, pipe, nullptr, size, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        const int error = errno;
        if (posix::IsSpliceRefused(error))
            return std::nullopt;
        AwaitRetry(*this, error, timeout);
    }
}

bool TcpSocket::PeerHasClosed()
{
    if (!Wait(true, std::chrono::milliseconds(0)))
        return false;
    char byte = 0;
    const ssize_t got = ::recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0)
        return false;
    if (got == 0)
        return true;
    return errno != EAGAIN && errno != EINTR;
}

} // namespace morvel
