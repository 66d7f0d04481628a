#include "platform/TemporaryFile.h"

#include <unistd.h>
#include <utility>

namespace morvel {

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::exchange(other.lock_, -1))
{
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept
{
    if (this != &other) {
        if (lock_ >= 0)
            ::close(lock_);
        path_ = std::move(other.path_);
        lock_ = std::exchange(other.lock_, -1);
    }
    return *this;
}

TemporaryFile::~TemporaryFile()
{
    // The data was flushed before the object was handed out; closing only lets go of the lock.
    if (lock_ >= 0)
        ::close(lock_);
}

} // namespace morvel
