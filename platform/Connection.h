#pragma once

// The system's own handle types, from platform/posix/native/ or platform/win32/native/, as the build
// chooses.
#include "NativeHandles.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

// One open connection to a server as the client reads and writes it, plain or encrypted alike, so that
// redirects, keep-alive and time-outs never need to know which. The destructor closes it without raising.
class Connection
{
  public:
    virtual ~Connection() = default;

    // Writes all of bytes. Raises ConnectionLostError when the connection fails, NetworkTimeoutError when
    // the peer takes none of them for longer than timeout, NetworkError when the connection is closed.
    virtual void WriteAll(std::string_view bytes, std::chrono::milliseconds timeout) = 0;
    // Reads up to size bytes, waiting at most timeout for the first. Returns 0 when the peer has closed
    // the connection. Raises ConnectionResetError when it was reset or aborted, NetworkTimeoutError,
    // ConnectionLostError for any other failure of the connection, NetworkError when it is closed or
    // the peer asks for what is refused (a TLS renegotiation).
    virtual std::size_t Read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) = 0;
    // Moves up to size bytes that have arrived straight into the pipe whose writing end is pipe, without
    // passing them through this process, waiting at most timeout for the first; the pipe must have room for
    // size bytes. The fast path from a plain connection into a file, where the system has one. Returns how
    // many, 0 when the peer has closed the connection; nothing when this connection or the system cannot,
    // and then nothing was read. Raises as Read does.
    virtual std::optional<std::size_t> MoveIntoPipe(NativeFile /*pipe*/, std::size_t /*size*/,
                                                    std::chrono::milliseconds /*timeout*/)
    {
        return std::nullopt;
    }
    // Waits at most timeout until a read would not block (bytes or the end have come).
    virtual bool WaitReadable(std::chrono::milliseconds timeout) = 0;
    // Looks, without waiting, whether the peer has ended the connection with no byte left to read.
    virtual bool PeerHasClosed() = 0;
    // False once the connection has been closed, by Close or by a reset found while reading.
    virtual bool IsOpen() const = 0;
    // "host:port" of the connection, for messages.
    virtual const std::string& Peer() const = 0;
};

} // namespace morvel
