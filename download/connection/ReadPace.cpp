#include "download/connection/ReadPace.h"

#include "download/HttpError.h"
#include "platform/RunStop.h"

#include <algorithm>
#include <string>

namespace morvel {

ReadPace::ReadPace(std::chrono::milliseconds readTimeout, std::size_t minimumBytesPerPeriod,
                   std::chrono::milliseconds period, TimeLeft timeLeft)
    : readTimeout_(readTimeout), minimumBytesPerPeriod_(minimumBytesPerPeriod), period_(period),
      periodStart_(Clock::now()), timeLeft_(std::move(timeLeft))
{
}

std::chrono::milliseconds ReadPace::Bound(std::chrono::milliseconds wait, std::string_view url) const
{
    if (!timeLeft_)
        return wait;
    const std::chrono::milliseconds left = timeLeft_();
    if (left.count() <= 0)
        throw HttpTimeoutError("cannot fetch " + std::string(url) + ": the time given to it ran out");
    return wait.count() < 0 ? left : std::min(wait, left);
}

std::size_t ReadPace::ReadSome(const Read& read, std::string_view url)
{
    // A read that finds bytes waiting never waits, so a stop is looked for before each, not only in the
    // waits: a fast server would otherwise keep the run going to its end.
    RaiseIfStopRequested();
    const auto now = Clock::now();
    if (now - periodStart_ >= period_) {
        if (periodBytes_ < minimumBytesPerPeriod_)
            throw HttpTimeoutError("cannot read from " + std::string(url) + ": fewer than " +
                                   std::to_string(minimumBytesPerPeriod_) + " bytes came in " +
                                   std::to_string(period_.count()) + " ms");
        periodStart_ = now;
        periodBytes_ = 0;
    }
    const auto periodLeft = std::chrono::ceil<std::chrono::milliseconds>(periodStart_ + period_ - now);
    const bool periodFirst = readTimeout_.count() < 0 || periodLeft < readTimeout_;
    std::size_t got = 0;
    try {
        got = read(Bound(periodFirst ? periodLeft : readTimeout_, url));
    } catch (const HttpTimeoutError&) {
        if (!periodFirst)
            throw;
        return ReadSome(read, url); // the period is over: judged at the top
    }
    periodBytes_ += got;
    return got;
}

} // namespace morvel
