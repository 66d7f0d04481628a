#include "platform/ConnectionAttempts.h"
#include "platform/Waits.h"

#include "platform/NetworkError.h"
#include "platform/SocketTuning.h"
#include "platform/SystemSockets.h"
#include "platform/win32/StopWaits.h"
#include "platform/win32/SystemText.h"

// With windows.h, whose HANDLE it needs too.
#include <winsock2.h>
#include <ws2tcpip.h>

// The sockets and the wait of the connection attempts, with Winsock.
namespace morvel::attempts {

namespace {

std::string Reason(int error)
{
    return win32::ErrorText(static_cast<unsigned long>(error));
}

} // namespace

NativeSocket Begin(const SocketAddress& address, std::string& failure)
{
    StartSockets();
    // Never inherited: a program started later must not hold the connection open.
    const SOCKET made = ::WSASocketW(address.IsV6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (made == INVALID_SOCKET) {
        failure = Reason(WSAGetLastError());
        return kNoSocket;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(made, static_cast<long>(FIONBIO), &nonBlocking);
    TuneReceiveBuffer(made);
    if (::connect(made, reinterpret_cast<const sockaddr*>(address.Bytes.data()),
                  static_cast<int>(address.Length)) != 0) {
        const int error = WSAGetLastError();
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
    // A slice of the wait at most, so that a stop is seen: the caller looks at the clock and waits again.
    RaiseIfStopRequested();
    if (::WSAPoll(waiting.data(), static_cast<ULONG>(waiting.size()),
                  PollMilliseconds(win32::StopSlice(timeout))) == SOCKET_ERROR)
        throw NetworkError("cannot wait for a connection: " + Reason(WSAGetLastError()));
    std::vector<bool> finished;
    for (const WSAPOLLFD& one : waiting)
        finished.push_back(one.revents != 0);
    return finished;
}

std::string Outcome(NativeSocket socket)
{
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
