#pragma once

#include <exception>
#include <string>

namespace morvel {

// The text the error box shows for a failure: its message, with "." appended when the last character's
// code is above that of ".". A failure that is not a std::exception gives an empty text.
std::string FailureText(std::exception_ptr failure);

// The failure's message as it stands; empty for a failure that is not a std::exception.
std::string FailureMessage(std::exception_ptr failure);

} // namespace morvel
