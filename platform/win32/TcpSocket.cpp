#include "platform/TcpSocket.h"
#include "platform/Waits.h"

#include "platform/NetworkError.h"
#include "platform/win32/StopWaits.h"
#include "platform/win32/SystemText.h"

// With windows.h, whose HANDLE it needs too.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <type_traits>

namespace morvel {

// The handle types the system-neutral headers spell without the system's headers.
static_assert(std::is_same_v<NativeSocket, SOCKET> && kNoSocket == INVALID_SOCKET);
static_assert(std::is_same_v<NativeFile, HANDLE>);

namespace {

bool IsConnectionEnd(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN ||
           error == WSAESHUTDOWN;
}

std::string Reason(int error)
{
    return win32::ErrorText(static_cast<unsigned long>(error));
}

// Whether a socket whose recv answered 0 was reset rather than closed in order. Wine's recv answers 0
// after a reset as after a close; only the poll tells them apart, with POLLERR.
bool WasReset(SOCKET socket)
{
    WSAPOLLFD waiting{socket, POLLRDNORM, 0};
    return ::WSAPoll(&waiting, 1, 0) > 0 && (waiting.revents & POLLERR) != 0;
}

} // namespace

void TcpSocket::Close()
{
    if (IsOpen())
        ::closesocket(socket_);
    socket_ = kNoSocket;
}

bool TcpSocket::Wait(bool forReading, std::chrono::milliseconds timeout) const
{
    // A failed connect shows as an error or a hang-up rather than as writable; either ends the wait, and
    // the caller finds out which.
    // A stop requested before or during the wait ends it, raising RunInterrupted; a wait of 0 is only a
    // look (is the peer gone?), which it never ends.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (timeout.count() != 0)
            RaiseIfStopRequested();
        const std::chrono::milliseconds left = TimeLeft(deadline, timeout);
        const std::chrono::milliseconds slice = win32::StopSlice(left);
        WSAPOLLFD waiting{socket_, static_cast<short>(forReading ? POLLRDNORM : POLLWRNORM), 0};
        const int ready = ::WSAPoll(&waiting, 1, PollMilliseconds(slice));
        if (ready == SOCKET_ERROR)
            throw NetworkError("cannot wait for " + peer_ + ": " + Reason(WSAGetLastError()));
        if (ready > 0)
            return true;
        if (left.count() >= 0 && left <= slice)
            return false;
    }
}

void TcpSocket::WriteAll(std::string_view bytes, std::chrono::milliseconds timeout)
{
    while (!bytes.empty()) {
        const int piece = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int sent = ::send(socket_, bytes.data(), piece, 0);
        if (sent != SOCKET_ERROR) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        const int error = WSAGetLastError();
        // On a connection that was made, every failure of the system is one of the network's.
        if (error != WSAEWOULDBLOCK)
            throw ConnectionLostError("cannot send to " + peer_ + ": " + Reason(error));
        if (!Wait(false, timeout))
            throw NetworkTimeoutError("cannot send to " + peer_ + ": it took nothing for " +
                                      std::to_string(timeout.count()) + " ms");
    }
}

std::size_t TcpSocket::Read(char* buffer, std::size_t size, std::chrono::milliseconds timeout)
{
    const int piece = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    for (;;) {
        const int got = ::recv(socket_, buffer, piece, 0);
        if (got != SOCKET_ERROR && (got > 0 || !WasReset(socket_)))
            return static_cast<std::size_t>(got);
        const int error = got == 0 ? WSAECONNRESET : WSAGetLastError();
        if (IsConnectionEnd(error)) {
            Close();
            throw ConnectionResetError("cannot read from " + peer_ + ": " + Reason(error));
        }
        if (error != WSAEWOULDBLOCK)
            throw ConnectionLostError("cannot read from " + peer_ + ": " + Reason(error));
        if (!Wait(true, timeout))
            throw NetworkTimeoutError("cannot read from " + peer_ + ": nothing came for " +
                                      std::to_string(timeout.count()) + " ms");
    }
}

// Windows has no call that moves bytes from a socket into a pipe without a copy.
std::optional<std::size_t> TcpSocket::MoveIntoPipe(NativeFile, std::size_t, std::chrono::milliseconds)
{
    return std::nullopt;
}

bool TcpSocket::PeerHasClosed()
{
    if (!Wait(true, std::chrono::milliseconds(0)))
        return false;
    char byte = 0;
    const int got = ::recv(socket_, &byte, 1, MSG_PEEK);
    if (got > 0)
        return false;
    if (got == 0)
        return true;
    return WSAGetLastError() != WSAEWOULDBLOCK;
}

} // namespace morvel
