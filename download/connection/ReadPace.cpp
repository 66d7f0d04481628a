#include "download/connection/ReadPace.h"

#include "download/HttpError.h"
#include "platform/RunStop.h"

#include <string>

namespace morvel {

ReadPace::ReadPace(std::chrono::milliseconds readTimeout, std::size_t minimumBytesPerPeriod,
                   std::chrono::milliseconds period)
    : readTimeout_(readTimeout), minimumBytesPerPeriod_(minimumBytesPerPeriod), period_(period),
      periodStart_(Clock::now())
{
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
        got = read(periodFirst ? periodLeft : readTimeout_);
    } catch (const HttpTimeoutError&) {
        if (!periodFirst)
            throw;
        return ReadSome(read, url); // the period is over: judged at the top
    }
    periodBytes_ += got;
    return got;
}

} // namespace morvel
