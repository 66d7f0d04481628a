#pragma once

#include <chrono>

namespace morvel {

// The time a run's retries take: the waits between tries, the random draws that spread them, the clock
// that dates a download kept for a later run, and the one that measures the run's time without progress.
// Tests give their own, which need not wait.
class RetryPacing
{
  public:
    virtual ~RetryPacing() = default;
    // Raises RunInterrupted when the system asks the run to stop before the wait is over.
    virtual void Wait(std::chrono::milliseconds wait) = 0;
    // A number drawn uniformly from [0, 1).
    virtual double Draw() = 0;
    virtual std::chrono::system_clock::time_point Now() = 0;
    // A clock that never goes back, on which each Wait passes.
    virtual std::chrono::steady_clock::time_point SteadyNow() { return std::chrono::steady_clock::now(); }
};

// Real waits, which a stop the system asks for ends, the system's randomness and its clock.
class SystemRetryPacing final : public RetryPacing
{
  public:
    void Wait(std::chrono::milliseconds wait) override;
    double Draw() override;
    std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
};

} // namespace morvel
