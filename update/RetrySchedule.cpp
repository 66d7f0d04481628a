#include "update/RetrySchedule.h"

#include <algorithm>
#include <cmath>

namespace morvel {
namespace {

// The span of the random wait after the first failed try; it doubles after each later one.
constexpr std::chrono::milliseconds kFirstSpread{1000};

} // namespace

RetryStep NextTry(const RetryState& state)
{
    if (state.Last == TryFailure::Final)
        return {.Stop = "not worth another try"};
    if (state.TriesMade >= kMaximumTries)
        return {.Stop = "after " + std::to_string(state.TriesMade) + " tries"};
    if (state.RetryAfter && *state.RetryAfter > kMaximumRetryAfter)
        return {.Stop = "the server asks to wait " + std::to_string(state.RetryAfter->count()) +
                        " s, more than the " + std::to_string(kMaximumRetryAfter.count()) + " s waited"};
    if (state.Last == TryFailure::StartOver)
        return {.Again = true};
    const int doublings = std::clamp(state.TriesMade - 1, 0, kMaximumTries);
    const auto spread = kFirstSpread * (1 << doublings);
    const double draw = std::clamp(state.Draw, 0.0, 1.0);
    auto wait = std::chrono::milliseconds(
        static_cast<std::int64_t>(std::floor(draw * static_cast<double>(spread.count()))));
    if (state.RetryAfter)
        wait += std::max(*state.RetryAfter, std::chrono::seconds(0));
    if (state.Waited + wait > kMaximumWaitsPerRun)
        return {.Stop =
                    "the waits of this run would pass " + std::to_string(kMaximumWaitsPerRun.count()) + " s"};
    return {.Again = true, .Wait = wait};
}

} // namespace morvel
