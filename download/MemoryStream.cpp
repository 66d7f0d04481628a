#include "download/MemoryStream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace morvel {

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
    Reserve(size);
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
