/*
 * Turns the state of a run after a failed try into one step: go again after a wait, or stop with a
 * reason. It keeps nothing between calls and reads no clock, so the same state gives the same
 * step. The checks run in order and the first that applies gives the reason; a wait is worked out
 * only once the counts and the time left allow a try.
 */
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
    const auto told = [](std::string why) { return RetryStep{.Stop = std::move(why), .StopTold = true}; };
    if (state.Last == TryFailure::Final)
        return {.Stop = "not worth another try"};
    if (state.TriesMade >= kMaximumTries)
        return {.Stop = "after " + std::to_string(state.TriesMade) + " tries"};
    if (state.TriesInRun >= kMaximumTriesPerRun)
        return told("a run makes at most " + std::to_string(kMaximumTriesPerRun) + " tries");
    if (state.RequestsInRun >= kMaximumRequestsPerRun)
        return told("a run sends at most " + std::to_string(kMaximumRequestsPerRun) +
                    " requests, redirects included");
    if (state.RetryAfter && *state.RetryAfter > kMaximumRetryAfter)
        return told("the server asked to wait " + std::to_string(state.RetryAfter->count()) +
                    " s, more than the " + std::to_string(kMaximumRetryAfter.count()) +
                    " s a run waits for it");
    const std::string noProgress =
        std::to_string(kMaximumTimeWithoutProgress.count()) + " s without a new byte of the file";
    if (state.TimeLeft.count() <= 0)
        return told(noProgress + " ran out");
    // Goes again with no wait, whatever Retry-After or the draw says, but only within the limits
    // checked above.
    if (state.Last == TryFailure::StartOver)
        return {.Again = true};
    // One try made gives 0 doublings and a span of 1000 ms; three give 2 and 4000 ms, of which a
    // draw of 0.25 waits 1000 ms. The lower clamp keeps the shift from going negative.
    const int doublings = std::clamp(state.TriesMade - 1, 0, kMaximumTries);
    const auto spread = kFirstSpread * (1 << doublings);
    const double draw = std::clamp(state.Draw, 0.0, 1.0);
    auto wait = std::chrono::milliseconds(
        static_cast<std::int64_t>(std::floor(draw * static_cast<double>(spread.count()))));
    if (state.RetryAfter)
        wait += std::max(*state.RetryAfter, std::chrono::seconds(0));
    // Waits that add up to exactly the limit still pass.
    if (state.Waited + wait > kMaximumWaitsPerRun)
        return told("the waits of the run would pass " + std::to_string(kMaximumWaitsPerRun.count()) + " s");
    // The next try would begin after the time without progress.
    if (wait > state.TimeLeft)
        return told(state.RetryAfter
                        ? "the server asked to wait " + std::to_string(state.RetryAfter->count()) +
                              " s, past the run's " + noProgress
                        : noProgress + " ran out");
    return {.Again = true, .Wait = wait};
}

} // namespace morvel
