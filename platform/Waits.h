#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

namespace morvel {

// Every wait on the network is bounded by a time-out, where a negative one means no limit.

// The argument of poll and WSAPoll for a wait of timeout.
inline int PollMilliseconds(std::chrono::milliseconds timeout)
{
    if (timeout.count() < 0)
        return -1;
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX));
}

// What is left until deadline of a time-out that began at deadline - timeout; never below 0, and the
// time-out itself when it sets no limit.
inline std::chrono::milliseconds TimeLeft(std::chrono::steady_clock::time_point deadline,
                                          std::chrono::milliseconds timeout)
{
    if (timeout.count() < 0)
        return timeout;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

} // namespace morvel
