#pragma once

#include "platform/OutputStream.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvel {

// A growable in-memory byte stream: the download buffer. Sizes and positions are 64-bit so that a body
// of 2 GiB or more is held whole. Storage is its own anonymous mapping, grown with mremap: a large
// buffer moves without being copied, and pages that were reserved but never written take no memory.
// It takes small bodies (a signature, an error page) and serves the client's tests and benchmarks.
class MemoryStream final : public OutputStream
{
  public:
    MemoryStream() = default;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    ~MemoryStream() override;

    std::int64_t Size() const { return size_; }
    std::int64_t Position() const { return position_; }
    // Moves the position; a position past the end is allowed, and a write there grows the stream.
    void Seek(std::int64_t position);
    // Sets the size without initialising new bytes; a position past the new end is pulled back to it.
    // Raises std::bad_alloc when the memory cannot be had.
    void SetSize(std::int64_t size);
    // Writes at the position and advances it, growing the stream as needed.
    void Write(const void* data, std::size_t count);
    void Clear();

    // Room for count bytes at the position, for a reader that fills it in place of a Write from its own
    // buffer; the bytes count as written only once Commit is called with how many were filled.
    char* WriteSpace(std::size_t count) override;
    void Commit(std::size_t count) override;
    // Room for count more bytes after the position, taken at once.
    void Expect(std::int64_t count) override;

    const char* Data() const { return data_; }
    char* Data() { return data_; }
    // The whole content as bytes to read, empty when nothing was ever written.
    std::string_view View() const
    {
        return data_ == nullptr ? std::string_view() : std::string_view(data_, static_cast<std::size_t>(size_));
    }

  private:
    void Reserve(std::int64_t capacity);
    void Prefault(std::int64_t end);

    char* data_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t capacity_ = 0;
    std::int64_t position_ = 0;
    std::int64_t prefaulted_ = 0; // storage below this offset has its pages in place
};

} // namespace morvel
