#include "platform/TcpSocket.h"

#include <utility>

// What a socket is on every system; connecting, reading and writing are each system's own.
namespace morvel {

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
    if (this != &other) {
        Close();
        socket_ = std::exchange(other.socket_, kNoSocket);
        peer_ = std::move(other.peer_);
    }
    return *this;
}

} // namespace morvel
