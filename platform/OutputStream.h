#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace morvel {

class Connection;

// Where a GET puts the body it fetches: memory, or the file the body is written to as it arrives. The
// reader fills space the stream hands out, so that a stream in memory is filled in place.
class OutputStream
{
  public:
    virtual ~OutputStream() = default;

    // Room for count bytes after what was written; valid until the next call on the stream. The bytes
    // count as written only once Commit is called with how many were filled.
    virtual char* WriteSpace(std::size_t count) = 0;
    virtual void Commit(std::size_t count) = 0;

    // A hint that about count more bytes will come, so that memory can be had in one piece.
    virtual void Expect(std::int64_t /*count*/) {}

    // Moves up to size bytes that have arrived on from straight into the stream, waiting at most
    // timeout for the first, without passing them through this process: the fast path for a plain
    // connection into a file, where the system has one. Returns how many, 0 when the peer has closed the
    // connection; nothing when this stream, this connection or the system cannot, and then nothing was
    // read and the caller copies through WriteSpace. Raises as Connection::Read does.
    virtual std::optional<std::size_t> TakeFrom(Connection& /*from*/, std::size_t /*size*/,
                                                std::chrono::milliseconds /*timeout*/)
    {
        return std::nullopt;
    }

    void Write(const void* data, std::size_t count)
    {
        if (count == 0)
            return;
        std::memcpy(WriteSpace(count), data, count);
        Commit(count);
    }
};

} // namespace morvel
