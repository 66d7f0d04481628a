#include "update/RetryPacing.h"

#include "platform/RunStop.h"

#include <random>

namespace morvel {

void SystemRetryPacing::Wait(std::chrono::milliseconds wait)
{
    PauseUnlessStopped(wait);
}

double SystemRetryPacing::Draw()
{
    // Launchers started by one release must not draw alike: each draw comes from the system's own source.
    std::random_device source;
    return std::uniform_real_distribution<double>(0.0, 1.0)(source);
}

} // namespace morvel
