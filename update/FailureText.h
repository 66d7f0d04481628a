#pragma once

#include <exception>
#include <string>

namespace morvel {

// The text the error box shows for a failure: the innermost non-empty message of its chain of nested
// failures, with "." appended when the last character's code is above that of ".". A failure that is not
// a std::exception gives an empty text.
std::string FailureText(std::exception_ptr failure);

// The innermost non-empty message of a failure's chain of nested failures, as it stands; empty for a
// failure that is not a std::exception.
std::string InnermostMessage(std::exception_ptr failure);

} // namespace morvel
