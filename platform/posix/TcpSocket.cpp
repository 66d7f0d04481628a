#include "platform/TcpSocket.h"
#include "platform/Waits.h"

#include "platform/NetworkError.h"
#include "platform/RunStop.h"
#include "platform/posix/StopNotice.h"
#include "platform/posix/SystemErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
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
// for bytes where none had come; raises for every other failure. On a connection that was made, every
// failure of the system (ETIMEDOUT, EHOSTUNREACH, ...) is one of the network's, not a refusal.
void AwaitRetry(TcpSocket& socket, int error, std::chrono::milliseconds timeout)
{
    if (error == EINTR)
        return;
    if (IsConnectionEnd(error)) {
        socket.Close();
        throw ConnectionResetError("cannot read from " + socket.Peer() + ": " + Reason(error));
    }
    if (error != EAGAIN)
        throw ConnectionLostError("cannot read from " + socket.Peer() + ": " + Reason(error));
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

bool TcpSocket::Wait(bool forReading, std::chrono::milliseconds timeout) const
{
    // A stop requested before or during the wait ends it, raising RunInterrupted; a wait of 0 is only a
    // look (is the peer gone?), which it never ends.
    const bool stoppable = timeout.count() != 0;
    pollfd waiting[] = {{socket_, static_cast<short>(forReading ? POLLIN : POLLOUT), 0},
                        {stoppable ? posix::StopNoticeFile() : -1, POLLIN, 0}};
    for (;;) {
        if (stoppable)
            RaiseIfStopRequested();
        const int ready = ::poll(waiting, std::size(waiting), PollMilliseconds(timeout));
        if (ready >= 0 && waiting[1].revents == 0)
            return ready > 0;
        if (ready < 0 && errno != EINTR)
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
            throw ConnectionLostError("cannot send to " + peer_ + ": " + Reason(errno));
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
