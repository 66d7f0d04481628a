#pragma once

#include "platform/Connection.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace morvel {

// A client TCP connection with waits bounded by time-outs. Move-only; the system's handle of the socket is
// never inherited by a program started later, and the destructor closes it without raising.
class TcpSocket final : public Connection
{
  public:
    TcpSocket() = default;
    ~TcpSocket() override;
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Resolves host and connects to port, trying each address in turn. Raises NetworkError when the name
    // is unknown or no address accepts, NetworkTimeoutError when connecting takes longer than timeout.
    void Connect(const std::string& host, int port, std::chrono::milliseconds timeout);
    bool IsOpen() const override { return socket_ != kNoSocket; }
    void Close();

    void WriteAll(std::string_view bytes, std::chrono::milliseconds timeout) override;
    std::size_t Read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) override;
    // Where the system has splice; elsewhere nothing, as for any connection that cannot.
    std::optional<std::size_t> MoveIntoPipe(NativeFile pipe, std::size_t size,
                                            std::chrono::milliseconds timeout) override;
    bool WaitReadable(std::chrono::milliseconds timeout) override { return Wait(true, timeout); }
    bool PeerHasClosed() override;
    const std::string& Peer() const override { return peer_; }

    // The system's handle of the socket, for a layer that runs its own protocol over the connection;
    // kNoSocket when closed.
    NativeSocket NativeHandle() const { return socket_; }
    // Waits at most timeout until the socket is readable (forReading) or writable; false on time-out.
    bool Wait(bool forReading, std::chrono::milliseconds timeout) const;

  private:
    // Receive buffer asked for before connecting. Left to itself the kernel starts small and grows the
    // window slowly, which holds a fast local link to a fraction of its speed.
    static constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

    NativeSocket socket_ = kNoSocket;
    std::string peer_;
};

} // namespace morvel
