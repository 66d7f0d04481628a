/*
 * Owns one socket handle at a time: both ways to connect end in ConnectFirst, and a move leaves
 * kNoSocket behind so that two objects never close the same handle.
 */
#include "platform/TcpSocket.h"

#include "platform/ConnectionAttempts.h"
#include "platform/HostAndPort.h"

#include <string>
#include <utility>

// What a socket is on every system, and its connect; reading and writing are each system's own.
namespace morvel {

void TcpSocket::Connect(const std::string& host, int port, std::chrono::milliseconds timeout)
{
    Close();
    Connect(InterleaveFamilies(ResolveHost(host, port)), HostAndPort(host, port), timeout);
}

void TcpSocket::Connect(const std::vector<SocketAddress>& addresses, std::string peer,
                        std::chrono::milliseconds timeout)
{
    Close();
    // Set before the attempts because ConnectFirst takes it, so the new name stays even when they
    // raise.
    peer_ = std::move(peer);
    socket_ = ConnectFirst(addresses, peer_, timeout, kAttemptDelay, SystemConnectionClock());
}

TcpSocket::~TcpSocket()
{
    Close();
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept
    : socket_(std::exchange(other.socket_, kNoSocket)), peer_(std::move(other.peer_))
{
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept
{
    // Without this check, moving an object onto itself would close the connection it should keep.
    if (this != &other) {
        Close();
        socket_ = std::exchange(other.socket_, kNoSocket);
        peer_ = std::move(other.peer_);
    }
    return *this;
}

} // namespace morvel
