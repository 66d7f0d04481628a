#pragma once

#include "platform/Connection.h"
#include "platform/HostAddresses.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

    // Resolves host once and connects to port at the first of its addresses to accept, the attempts
    // racing as ConnectFirst has them, IPv6 and IPv4 in turn. Raises NetworkError when the name is unknown
    // or no address accepts, NetworkTimeoutError when none has connected within timeout, all attempts
    // together.
    void Connect(const std::string& host, int port, std::chrono::milliseconds timeout);
    // The same on addresses already resolved, in the order given; peer names the connection in messages.
    void Connect(const std::vector<SocketAddress>& addresses, std::string peer,
                 std::chrono::milliseconds timeout);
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
    // Names the peer in messages from now on: a tunnel through a proxy leads to another server than the
    // one the socket is connected to.
    void NamePeer(std::string peer) { peer_ = std::move(peer); }

    // The system's handle of the socket, for a layer that runs its own protocol over the connection;
    // kNoSocket when closed.
    NativeSocket NativeHandle() const { return socket_; }
    // Waits at most timeout until the socket is readable (forReading) or writable; false on time-out.
    // Raises RunInterrupted when a stop is requested before or during a wait of more than 0.
    bool Wait(bool forReading, std::chrono::milliseconds timeout) const;

  private:
    NativeSocket socket_ = kNoSocket;
    std::string peer_;
};

} // namespace morvel
