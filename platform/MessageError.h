#pragma once

#include <stdexcept>
#include <string>

namespace morvel {

// A failure whose message is kept whole, with its length: words of a server or of a signature may hold a
// NUL, at which what() would end the message and drop what follows it, such as the part that says what
// was wrong. Message() is the text to show.
class MessageError : public std::runtime_error
{
  public:
    explicit MessageError(const std::string& message) : std::runtime_error(message), message_(message) {}
    const std::string& Message() const noexcept { return message_; }

  private:
    std::string message_;
};

} // namespace morvel
