#pragma once

#include <cstdint>

namespace morvel {

// A bar's 64-bit counts as the 32-bit range a toolkit's bar takes.
struct BarRange
{
    int Maximum;
    int Progress;
};

// Both counts are halved together until they fit, which keeps the fraction. A negative Max counts as 0, a
// position outside 0 .. Max as the nearer end, and a range of 0 is given as 0 of 1, since toolkits show
// 0 of 0 as a busy bar.
BarRange ToBarRange(std::int64_t max, std::int64_t position);

} // namespace morvel
