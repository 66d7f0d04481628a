#pragma once

#include "platform/Connection.h"
#include "platform/TcpSocket.h"

#include <chrono>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace morvel {

// TLS 1.2 or later over a connected TCP socket. The server must present a chain that the system's trust
// store verifies (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR apply) for the host asked
// for: a name is checked against the certificate's names and sent as SNI, an IP address against its IP
// entries.
class TlsConnection final : public Connection
{
  public:
    // Runs the handshake, which may take at most timeout (negative: no limit). Raises NetworkError naming
    // the reason when the certificate does not verify or the handshake fails, NetworkTimeoutError when it
    // takes too long.
    TlsConnection(TcpSocket socket, const std::string& host, std::chrono::milliseconds timeout);
    ~TlsConnection() override;
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    void WriteAll(std::string_view bytes, std::chrono::milliseconds timeout) override;
    // A close without the TLS close message is an abort (the data may have been cut by a third party)
    // and raises ConnectionResetError.
    std::size_t Read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) override;
    bool WaitReadable(std::chrono::milliseconds timeout) override;
    bool PeerHasClosed() override;
    bool IsOpen() const override { return socket_.IsOpen(); }
    const std::string& Peer() const override { return socket_.Peer(); }

  private:
    // Waits as a TLS call that returned result asks; raises, with failure leading the message, for
    // every other outcome.
    void WaitOrRaise(int result, const std::string& failure, std::chrono::milliseconds timeout);
    [[noreturn]] void RaiseFailure(int error, const std::string& failure);
    void Close();

    TcpSocket socket_;
    ssl_ctx_st* context_ = nullptr;
    ssl_st* ssl_ = nullptr;
    bool failed_ = false; // after a fatal error the TLS state allows no orderly close
    int lastSystemError_ = 0;

    friend struct TlsSocketIo;
};

} // namespace morvel
