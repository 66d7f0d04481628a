#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

namespace morvel {

// The waits the reads of one GET keep to: each read waits at most the read time-out, and the GET fails
// when fewer than a minimum of bytes arrive in a period, since the time-out alone lets a server that sends
// a byte now and then hold the run for ever. The first period begins when the pace is made. A caller may
// give the GET a time of its own as well, which bounds every read and connect of it.
class ReadPace
{
  public:
    // What remains of the caller's time, asked before each wait.
    using TimeLeft = std::function<std::chrono::milliseconds()>;

    // A negative readTimeout waits for the period alone; an empty timeLeft bounds nothing.
    ReadPace(std::chrono::milliseconds readTimeout, std::size_t minimumBytesPerPeriod,
             std::chrono::milliseconds period, TimeLeft timeLeft = {});

    // wait, or what remains of the caller's time when that is shorter. Raises HttpTimeoutError naming url
    // when nothing remains.
    std::chrono::milliseconds Bound(std::chrono::milliseconds wait, std::string_view url) const;

    // One read, by read given the time it may wait, counted towards the period's bytes. Raises
    // HttpTimeoutError naming url when a period ends short of its minimum, or what read raises.
    using Read = std::function<std::size_t(std::chrono::milliseconds timeout)>;
    std::size_t ReadSome(const Read& read, std::string_view url);

  private:
    using Clock = std::chrono::steady_clock;

    std::chrono::milliseconds readTimeout_;
    std::size_t minimumBytesPerPeriod_;
    std::chrono::milliseconds period_;
    Clock::time_point periodStart_;
    std::size_t periodBytes_ = 0; // what came since periodStart_
    TimeLeft timeLeft_;
};

} // namespace morvel
