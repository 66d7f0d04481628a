/*
 * Fits 64-bit counts into int by clamping them first and then shifting both by the same number of
 * bits.
 */
#include "ui/BarRange.h"

#include <algorithm>
#include <limits>

namespace morvel {

BarRange ToBarRange(std::int64_t max, std::int64_t position)
{
    // Comes first, since clamp needs its upper bound to be at least 0.
    max = std::max<std::int64_t>(max, 0);
    position = std::clamp<std::int64_t>(position, 0, max);
    while (max > std::numeric_limits<int>::max()) {
        max >>= 1;
        position >>= 1;
    }
    if (max == 0)
        return {1, 0};
    return {static_cast<int>(max), static_cast<int>(position)};
}

} // namespace morvel
