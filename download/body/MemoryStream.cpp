#include "download/body/MemoryStream.h"

#include <algorithm>
#include <new>

namespace morvel {

char* MemoryStream::WriteSpace(std::size_t count)
{
    if (count > kMaximumSize - size_)
        throw std::bad_alloc();
    // Grown by half again, so that a long run of small writes costs amortised constant time.
    if (data_.size() - size_ < count)
        data_.resize(std::max(size_ + count, std::min(kMaximumSize, data_.size() + data_.size() / 2)));
    return data_.data() + size_;
}

void MemoryStream::Commit(std::size_t count)
{
    size_ += count;
}

void MemoryStream::Expect(std::int64_t count)
{
    if (count <= 0)
        return;
    if (static_cast<std::uint64_t>(count) > kMaximumSize - size_)
        throw std::bad_alloc();
    data_.reserve(size_ + static_cast<std::size_t>(count));
}

} // namespace morvel
