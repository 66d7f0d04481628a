#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace morvel {

// A client TCP connection with waits bounded by time-outs. Move-only; the descriptor is close-on-exec,
// so a program started later never inherits it, and the destructor closes it without raising.
class TcpSocket
{
  public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Resolves host and connects to port, trying each address in turn. Raises HttpError when the name
    // is unknown or no address accepts, HttpTimeoutError when connecting takes longer than timeout.
    void Connect(const std::string& host, int port, std::chrono::milliseconds timeout);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // Writes all of bytes. Raises HttpError when the connection fails, HttpTimeoutError when the peer
    // takes none of them for longer than timeout.
    void WriteAll(std::string_view bytes, std::chrono::milliseconds timeout);
    // Reads up to size bytes, waiting at most timeout for the first. Returns 0 when the peer has closed
    // the connection. Raises HttpConnectionResetError when it was reset or aborted, HttpTimeoutError,
    // or HttpError for any other network error.
    std::size_t Read(char* buffer, std::size_t size, std::chrono::milliseconds timeout);
    // Waits at most timeout until a read would not block (bytes or the end have come).
    bool WaitReadable(std::chrono::milliseconds timeout) const;
    // Looks, without waiting, whether the peer has ended the connection with no byte left to read.
    bool PeerHasClosed() const;

    // "host:port" of the connection, for messages.
    const std::string& Peer() const { return peer_; }

  private:
    bool Wait(short events, std::chrono::milliseconds timeout) const;

    int fd_ = -1;
    std::string peer_;
};

} // namespace morvel
