#include "platform/TlsConnection.h"

#include "platform/NetworkError.h"

namespace morvel {

TlsConnection::TlsConnection(TcpSocket socket, const std::string&, std::chrono::milliseconds)
    : socket_(std::move(socket))
{
    throw NetworkError("cannot connect to " + Peer() + ": TLS is not available");
}

TlsConnection::~TlsConnection() = default;

void TlsConnection::WriteAll(std::string_view, std::chrono::milliseconds) {}
std::size_t TlsConnection::Read(char*, std::size_t, std::chrono::milliseconds) { return 0; }
bool TlsConnection::WaitReadable(std::chrono::milliseconds) { return true; }
bool TlsConnection::PeerHasClosed() { return true; }

} // namespace morvel
