#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace morvel {

// Bytes received from the connection and not yet taken by the reader of the response.
class ReceiveBuffer
{
  public:
    std::string_view Unread() const { return {data_.data() + begin_, end_ - begin_}; }
    bool Empty() const { return begin_ == end_; }
    void Consume(std::size_t count) { begin_ += count; }
    void Clear() { begin_ = end_ = 0; }
    // Reads one receive block with read (a Connection::Read with its waits) onto the end of the unread
    // bytes. Returns the bytes read, 0 when the connection has ended; raises as read does.
    using Reader = std::function<std::size_t(char* buffer, std::size_t size)>;
    std::size_t Fill(const Reader& read);

  private:
    std::vector<char> data_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace morvel
