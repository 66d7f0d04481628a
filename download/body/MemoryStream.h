#pragma once

#include "platform/OutputStream.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace morvel {

// A growable in-memory byte stream for the small bodies a run holds whole (an error page, a signature,
// at most 1 MiB) and for the client's tests. It takes at most kMaximumSize bytes: anything more raises
// std::bad_alloc, as memory that cannot be had does, so that a body that grows without end fails the
// same way on every system.
class MemoryStream final : public OutputStream
{
  public:
    static constexpr std::size_t kMaximumSize = 64 * 1024 * 1024;

    std::int64_t Size() const { return static_cast<std::int64_t>(size_); }

    // Room for count bytes after the end, for a reader that fills it in place of a Write from its own
    // buffer; the bytes count as written only once Commit is called with how many were filled.
    char* WriteSpace(std::size_t count) override;
    void Commit(std::size_t count) override;
    // Room for count more bytes after the end, taken at once.
    void Expect(std::int64_t count) override;

    // The whole content as bytes to read.
    std::string_view View() const { return {data_.data(), size_}; }

  private:
    std::vector<char> data_; // the content, then room not yet written
    std::size_t size_ = 0;
};

} // namespace morvel
