#pragma once

#include "platform/OutputStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvel::bench {

// Where a benchmark's body goes: counted and dropped, as `curl -o /dev/null` drops it, so that the figures
// are the client's own. Each piece passes through one buffer of the largest size asked for.
class CountingSink final : public OutputStream
{
  public:
    char* WriteSpace(std::size_t count) override
    {
        if (space_.size() < count)
            space_.resize(count);
        return space_.data();
    }
    void Commit(std::size_t count) override { size_ += static_cast<std::int64_t>(count); }

    std::int64_t Size() const { return size_; }

  private:
    std::vector<char> space_;
    std::int64_t size_ = 0;
};

} // namespace morvel::bench
