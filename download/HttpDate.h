#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace morvel {

// The time an HTTP date names (Date, Last-Modified, Retry-After, If-Range), in any of the three forms a
// server may send: "Sun, 06 Nov 1994 08:49:37 GMT" (the one to send), "Sunday, 06-Nov-94 08:49:37 GMT"
// and "Sun Nov  6 08:49:37 1994". Names are read without regard to case; a two-digit year below 70 is
// of this century. Nothing for any other text, or for a day, hour, minute or second out of its range.
std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text);

} // namespace morvel
