/*
 * Slides the unread bytes to the front before each read, which invalidates views taken earlier
 * from Unread.
 */
#include "download/connection/ReceiveBuffer.h"

#include "download/HttpLimits.h"

#include <cstring>

namespace morvel {

std::size_t ReceiveBuffer::Fill(const Reader& read)
{
    if (begin_ > 0) {
        std::memmove(data_.data(), data_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (data_.size() < end_ + kReceiveBlockSize)
        data_.resize(end_ + kReceiveBlockSize);
    // If read throws, end_ has not moved and the unread bytes stay intact.
    const std::size_t got = read(data_.data() + end_, kReceiveBlockSize);
    end_ += got;
    return got;
}

} // namespace morvel
