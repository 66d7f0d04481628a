#include "download/MemoryStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace morvel {

namespace {

// From this size on, the buffer asks for huge pages: filling a large body then takes one page fault
// per 2 MiB instead of one per 4 KiB, which on a fast link costs more than the copy itself.
constexpr std::int64_t kHugePageThreshold = 4 * 1024 * 1024;
constexpr std::uintptr_t kPageSize = 4096;

void AdviseHugePages([[maybe_unused]] char* data, [[maybe_unused]] std::int64_t size)
{
#ifdef MADV_HUGEPAGE
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPageSize - 1) & ~(kPageSize - 1);
    const auto end =
        (reinterpret_cast<std::uintptr_t>(data) + static_cast<std::uintptr_t>(size)) & ~(kPageSize - 1);
    if (end > begin) // only advice: where huge pages are not to be had, the buffer works as before
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

} // namespace

MemoryStream::~MemoryStream()
{
    std::free(data_);
}

void MemoryStream::Seek(std::int64_t position)
{
    position_ = position < 0 ? 0 : position;
}

void MemoryStream::Reserve(std::int64_t capacity)
{
    if (capacity <= capacity_)
        return;
    void* grown = std::realloc(data_, static_cast<std::size_t>(capacity));
    if (grown == nullptr)
        throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
}

void MemoryStream::SetSize(std::int64_t size)
{
    if (size < 0)
        size = 0;
    const bool grows = size > capacity_;
    Reserve(size);
    // Only a buffer sized once for a known body asks for huge pages: one that grows by steps is moved
    // by realloc, and moving huge pages costs more than it saves.
    if (grows && size >= kHugePageThreshold)
        AdviseHugePages(data_, capacity_);
    size_ = size;
    if (position_ > size_)
        position_ = size_;
}

char* MemoryStream::WriteSpace(std::size_t count)
{
    const std::int64_t end = position_ + static_cast<std::int64_t>(count);
    if (end > capacity_) {
        // Grow by half again, so that a long run of small writes costs amortised constant time.
        Reserve(end > capacity_ + capacity_ / 2 ? end : capacity_ + capacity_ / 2);
    }
    if (position_ > size_) {
        std::memset(data_ + size_, 0, static_cast<std::size_t>(position_ - size_));
        size_ = position_;
    }
    return data_ + position_;
}

void MemoryStream::Commit(std::size_t count)
{
    position_ += static_cast<std::int64_t>(count);
    if (position_ > size_)
        size_ = position_;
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
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = position_ = 0;
}

} // namespace morvel
