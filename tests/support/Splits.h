#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace morvel::test {

// Calls check with each way a connection may cut size bytes into reads, for a parser whose outcome must
// not depend on it: whole, cut once at every offset, and cut at every offset (one byte a read). A way is
// given as the offsets at which its pieces end, size left out; the failures it finds are traced with it.
inline void ForEachSplit(std::size_t size, const std::function<void(const std::vector<std::size_t>&)>& check)
{
    check({});
    std::vector<std::size_t> everyOffset;
    for (std::size_t at = 1; at < size; ++at) {
        SCOPED_TRACE("split at " + std::to_string(at));
        check({at});
        everyOffset.push_back(at);
    }
    SCOPED_TRACE("split at every offset");
    check(everyOffset);
}

} // namespace morvel::test
