/*
 * Keeps what a run has spent and hands it to NextTry as a RetryState. Tries and requests are
 * counted in the RunRecord, the waits and the time of the last progress here.
 */
#include "update/TryBudget.h"

#include "update/RetryPacing.h"
#include "update/RunRecord.h"

namespace morvel {

void TryBudget::BeginTry()
{
    ++record_.Tries;
    // Later tries leave this time alone, so beginning one gains no time.
    if (!progressAt_)
        progressAt_ = pacing_.SteadyNow();
}

void TryBudget::BeginRequest(const std::string& shownUrl)
{
    if (record_.Requests >= kMaximumRequestsPerRun)
        throw RequestsSpent("cannot fetch " + shownUrl + ": a run sends at most " +
                            std::to_string(kMaximumRequestsPerRun) + " requests, redirects included");
    ++record_.Requests;
}

void TryBudget::Holds(std::int64_t fileBytes)
{
    if (fileBytes > lastSeen_)
        progressAt_ = pacing_.SteadyNow();
    // Taken over even when smaller, so a file begun again at 0 makes progress with its next byte.
    lastSeen_ = fileBytes;
}

std::chrono::milliseconds TryBudget::TimeLeft()
{
    const auto now = pacing_.SteadyNow();
    const auto since = now - progressAt_.value_or(now);
    // Rounded down: 0.4 ms left gives 0, which NextTry takes as run out.
    return std::chrono::floor<std::chrono::milliseconds>(kMaximumTimeWithoutProgress - since);
}

RetryState TryBudget::After(TryFailure failure, std::optional<std::chrono::seconds> retryAfter,
                            int triesInRow)
{
    return {.TriesMade = triesInRow,
            .Last = failure,
            .RetryAfter = retryAfter,
            .Draw = pacing_.Draw(),
            .Waited = waited_,
            .TriesInRun = record_.Tries,
            .RequestsInRun = record_.Requests,
            .TimeLeft = TimeLeft()};
}

void TryBudget::Wait(std::chrono::milliseconds wait)
{
    // A wait that raises is not added to the total.
    pacing_.Wait(wait);
    waited_ += wait;
}

} // namespace morvel
