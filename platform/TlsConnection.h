#pragma once

#include "platform/Connection.h"
#include "platform/TcpSocket.h"

#include <chrono>
#include <memory>
#include <string>

namespace morvel {

// TLS 1.2 or later over a connected TCP socket. The server must present a chain that the system's trust
// store verifies for the host asked for: a name is checked against the certificate's names and sent as
// SNI, an IP address against its IP entries. The store is OpenSSL's default one on Linux (so
// SSL_CERT_FILE and SSL_CERT_DIR apply) and the Windows certificate store on Windows.
class TlsConnection final : public Connection
{
  public:
    // Runs the handshake, which may take at most timeout (negative: no limit). Raises NetworkError naming
    // the reason when the certificate does not verify or TLS refuses the handshake, NetworkTimeoutError
    // when it takes too long, ConnectionResetError or ConnectionLostError when the connection breaks in
    // it. Once it has held, any failure of TLS on the connection is ConnectionLostError, but for a
    // refused renegotiation (NetworkError).
    TlsConnection(TcpSocket socket, const std::string& host, std::chrono::milliseconds timeout);
    ~TlsConnection() override;
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    void WriteAll(std::string_view bytes, std::chrono::milliseconds timeout) override;
    // A close without the TLS close message is an abort (the data may have been cut by a third party)
    // and raises ConnectionResetError.
    std::size_t Read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) override;
    // Both look for application data: bytes of TLS housekeeping alone (a session ticket) are not enough.
    bool WaitReadable(std::chrono::milliseconds timeout) override;
    bool PeerHasClosed() override;
    bool IsOpen() const override;
    const std::string& Peer() const override;

  private:
    // The TLS library's side of the connection, which owns the socket; each system has its own.
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace morvel
