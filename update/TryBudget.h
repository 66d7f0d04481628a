#pragma once

#include "update/RetrySchedule.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace morvel {

class RetryPacing;
struct RunRecord;

// A request the run may not send: it has sent all it may.
class RequestsSpent : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// What one update run spends on its GETs, the program's and those of the files that go with it alike, and
// what it may still spend: the tries and the requests in all (counted in the record), the waits, the
// window's pauses among them, and the time without a new byte of the file, on the pacing's steady clock.
class TryBudget
{
  public:
    TryBudget(RetryPacing& pacing, RunRecord& record) : pacing_(pacing), record_(record) {}

    // Counts a try as it begins; the first also begins the time without progress.
    void BeginTry();
    // Counts a request as it goes out; raises RequestsSpent, naming shownUrl, when the run has sent all
    // it may.
    void BeginRequest(const std::string& shownUrl);
    // The file now holds fileBytes: when it grew since the last look, the time without progress begins
    // again. A file begun again grows anew.
    void Holds(std::int64_t fileBytes);
    // What remains of the time without progress.
    std::chrono::milliseconds TimeLeft();
    // The window paused this long after a body.
    void Paused(std::chrono::milliseconds pause) { waited_ += pause; }

    // Where the run stands after a failed try, for NextTry.
    RetryState After(TryFailure failure, std::optional<std::chrono::seconds> retryAfter, int triesInRow);
    // Waits before the next try.
    void Wait(std::chrono::milliseconds wait);

  private:
    RetryPacing& pacing_;
    RunRecord& record_;
    std::optional<std::chrono::steady_clock::time_point> progressAt_; // the last new byte, or the first try
    std::int64_t lastSeen_ = 0;
    std::chrono::milliseconds waited_{0};
};

} // namespace morvel
