/*
 * Reads from a connection onto the end of the unread bytes, making room first.
 */
#include "download/ReceiveBuffer.h"

#include "download/HttpLimits.h"

#include <cstring>

namespace morvel {

std::size_t ReceiveBuffer::Fill(Connection& connection, std::chrono::milliseconds timeout)
{
    // Moves the unread bytes to the front, so earlier pointers into data_ go stale: begin_ 100 and
    // end_ 150 become 0 and 50.
    if (begin_ > 0) {
        std::memmove(data_.data(), data_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (data_.size() < end_ + kReceiveBlockSize)
        data_.resize(end_ + kReceiveBlockSize);
    const std::size_t got = connection.Read(data_.data() + end_, kReceiveBlockSize, timeout);
    end_ += got;
    return got;
}

} // namespace morvel
