#include "download/MemoryStream.h"

#include "platform/PageMemory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace morvel {

namespace {

constexpr std::int64_t kPageSize = 4096;
// From this capacity on, the storage asks for huge pages: filling a large body then takes one page
// fault per 2 MiB instead of one per 4 KiB, which on a fast link costs more than the copy itself.
constexpr std::int64_t kHugePageThreshold = 4 * 1024 * 1024;
// Pages are put in place this far ahead of the writer in one call, in place of one fault per page.
// Bounded, so that what is reserved but never written still takes no memory.
constexpr std::int64_t kPrefaultStep = 2 * 1024 * 1024;

// No size the stream takes may come near the end of the 64-bit range, where rounding up would overflow.
constexpr std::int64_t kLargestSize = std::numeric_limits<std::int64_t>::max() / 2;

std::int64_t RoundUpToPage(std::int64_t size)
{
    return (size + kPageSize - 1) / kPageSize * kPageSize;
}

} // namespace

MemoryStream::~MemoryStream()
{
    Clear();
}

void MemoryStream::Seek(std::int64_t position)
{
    position_ = std::clamp<std::int64_t>(position, 0, kLargestSize);
}

void MemoryStream::Reserve(std::int64_t capacity)
{
    if (capacity <= capacity_)
        return;
    if (capacity > kLargestSize)
        throw std::bad_alloc();
    capacity = RoundUpToPage(capacity);
    void* grown = data_ == nullptr ? ReservePages(static_cast<std::size_t>(capacity))
                                   : GrowPages(data_, static_cast<std::size_t>(capacity_),
                                               static_cast<std::size_t>(capacity));
    if (grown == nullptr)
        throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    if (capacity_ >= kHugePageThreshold) // only advice: without huge pages the storage works as before
        AdviseLargePages(data_, static_cast<std::size_t>(capacity_));
}

void MemoryStream::Prefault(std::int64_t end)
{
    if (end <= prefaulted_)
        return;
    const std::int64_t from = prefaulted_ / kPageSize * kPageSize;
    const std::int64_t to = std::min(capacity_, RoundUpToPage(std::max(end, prefaulted_ + kPrefaultStep)));
    // Only advice as well: where it is refused, the pages come one fault at a time.
    PrefaultPages(data_ + from, static_cast<std::size_t>(to - from));
    prefaulted_ = to;
}

void MemoryStream::SetSize(std::int64_t size)
{
    if (size < 0)
        size = 0;
    Reserve(size);
    size_ = size;
    if (position_ > size_)
        position_ = size_;
}

char* MemoryStream::WriteSpace(std::size_t count)
{
    if (count > static_cast<std::uint64_t>(kLargestSize - position_))
        throw std::bad_alloc();
    const std::int64_t end = position_ + static_cast<std::int64_t>(count);
    if (end > capacity_) {
        // Grow by half again, so that a long run of small writes costs amortised constant time.
        Reserve(std::max(end, capacity_ + capacity_ / 2));
    }
    if (position_ > size_) {
        std::memset(data_ + size_, 0, static_cast<std::size_t>(position_ - size_));
        size_ = position_;
    }
    Prefault(end);
    return data_ + position_;
}

void MemoryStream::Commit(std::size_t count)
{
    position_ += static_cast<std::int64_t>(count);
    if (position_ > size_)
        size_ = position_;
}

void MemoryStream::Expect(std::int64_t count)
{
    if (count > kLargestSize - position_)
        throw std::bad_alloc();
    Reserve(position_ + count);
}

void MemoryStream::Write(const void* data, std::size_t count)
{
    if (count == 0)
        return;
    std::memcpy(WriteSpace(count), data, count);
    Commit(count);
}

void MemoryStream::Clear()
{
    if (data_ != nullptr)
        ReleasePages(data_, static_cast<std::size_t>(capacity_));
    data_ = nullptr;
    size_ = capacity_ = position_ = prefaulted_ = 0;
}

} // namespace morvel
