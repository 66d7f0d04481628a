#pragma once

#include <chrono>
#include <optional>

namespace morvel {

struct ResponseHead;

// The longest wait a Retry-After is read as; one that asks for more is held at it, far past any wait the
// client takes, so that no sum of waits can overflow.
inline constexpr std::chrono::seconds kLongestRetryAfter = std::chrono::days(365);

// The wait the Retry-After of head asks for: a number of seconds, or the time until an HTTP date
// (ParseHttpDate), counted from the answer's own Date where that is a valid date, else from now, so that
// a server whose clock is wrong is read as it meant; 0 for a date already past. Nothing when there is no
// Retry-After or its value has neither form.
std::optional<std::chrono::seconds> RetryAfterOf(const ResponseHead& head,
                                                 std::chrono::system_clock::time_point now);

} // namespace morvel
