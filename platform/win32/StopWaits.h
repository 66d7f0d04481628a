#pragma once

#include "platform/RunStop.h"
#include "platform/Waits.h"

#include <chrono>

namespace morvel::win32 {

// WSAPoll cannot watch an event: a wait on sockets is cut into slices of at most this long, a stop being
// looked for between them.
constexpr std::chrono::milliseconds kStopLookEvery{50};

// The slice of a wait that has left to go (negative: no limit) to wait before the next look for a stop.
inline std::chrono::milliseconds StopSlice(std::chrono::milliseconds left)
{
    return left.count() < 0 || left > kStopLookEvery ? kStopLookEvery : left;
}

} // namespace morvel::win32
