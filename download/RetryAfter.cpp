/*
 * Reads how long a server asks the client to wait, from a Retry-After header given in seconds or
 * as a date.
 */
#include "download/RetryAfter.h"

#include "download/HttpDate.h"
#include "download/ResponseHead.h"

#include <algorithm>

namespace morvel {

namespace {

// One or more decimal digits, held at kLongestRetryAfter; nothing for any other text.
std::optional<std::chrono::seconds> DelaySeconds(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::chrono::seconds delay{0};
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Capping at each digit keeps a long number from overflowing, while the loop still goes on
        // to refuse a later non-digit.
        delay = std::min(delay * 10 + std::chrono::seconds(c - '0'), kLongestRetryAfter);
    }
    return delay;
}

} // namespace

std::optional<std::chrono::seconds> RetryAfterOf(const ResponseHead& head,
                                                 std::chrono::system_clock::time_point now)
{
    const std::optional<std::string> value = head.Header("Retry-After");
    if (!value)
        return std::nullopt;
    if (const auto delay = DelaySeconds(*value))
        return delay;
    const auto until = ParseHttpDate(*value);
    if (!until)
        return std::nullopt;
    // The server's own Date is preferred, so a wrong local clock does not matter: 12:00:30 against
    // a Date of 12:00:00 is 30 s. A date already past becomes 0.
    const auto sent = ParseHttpDate(head.Header("Date").value_or(""));
    const auto from = sent.value_or(std::chrono::floor<std::chrono::seconds>(now));
    return std::clamp<std::chrono::seconds>(*until - from, std::chrono::seconds(0), kLongestRetryAfter);
}

} // namespace morvel
