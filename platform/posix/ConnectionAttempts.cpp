#include "platform/ConnectionAttempts.h"
#include "platform/Waits.h"

#include "platform/NetworkError.h"
#include "platform/RunStop.h"
#include "platform/SocketTuning.h"
#include "platform/posix/StopNotice.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The sockets and the wait of the connection attempts, with POSIX calls.
namespace morvel::attempts {

NativeSocket Begin(const SocketAddress& address, std::string& failure)
{
    const int made =
        ::socket(address.IsV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (made < 0) {
        failure = std::strerror(errno);
        return kNoSocket;
    }
    TuneReceiveBuffer(made);
    if (::connect(made, reinterpret_cast<const sockaddr*>(address.Bytes.data()),
                  static_cast<socklen_t>(address.Length)) != 0 &&
        errno != EINPROGRESS) {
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
    // Last, the notice of a stop, which ends the wait by raising RunInterrupted.
    waiting.push_back({posix::StopNoticeFile(), POLLIN, 0});
    RaiseIfStopRequested();
    // An interrupted wait reports nothing finished: the caller looks at the clock and waits again.
    if (::poll(waiting.data(), waiting.size(), PollMilliseconds(timeout)) < 0 && errno != EINTR)
        throw NetworkError(std::string("cannot wait for a connection: ") + std::strerror(errno));
    RaiseIfStopRequested();
    waiting.pop_back();
    std::vector<bool> finished;
    for (const pollfd& one : waiting)
        finished.push_back(one.revents != 0);
    return finished;
}

std::string Outcome(NativeSocket socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    return error == 0 ? "" : std::strerror(error);
}

void CloseSocket(NativeSocket socket)
{
    ::close(socket);
}

} // namespace morvel::attempts
