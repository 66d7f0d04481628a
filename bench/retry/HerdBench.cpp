// What the retry schedule does to a server that fails a release's whole herd at once. 100,000 launchers
// send their first request at a moment spread uniformly over second 0, and the server answers every
// request with 503 for 5 minutes, so each launcher spends all the tries it is given. After each failed try
// a launcher asks the real NextTry (a transient failure, the scenario's Retry-After, a fresh draw, its waits
// so far) and sends its next request after the wait it is given; a request itself takes no time. The
// requests the server sees are counted in 300 one-second bins: for a 503 without Retry-After, for one with
// Retry-After: 2, and, for contrast, for a naive client that tries again every second for the 5 minutes.
// All randomness comes from a std::mt19937_64 with a fixed seed, started afresh for each client, so every
// run prints the same figures and the three see the same first requests.
#include "update/RetrySchedule.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>

namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

constexpr int kLaunchers = 100'000;
constexpr int kWindowSeconds = 300;
constexpr std::uint64_t kSeed = 1;

// The requests the server sees, per second of the window. The schedule's waits of a run end within
// 121 s and the naive client stops at the window's end, so every request falls within it.
class ServerLoad
{
  public:
    void Request(Seconds at)
    {
        ++total_;
        last_ = std::max(last_, at);
        const auto second = static_cast<std::size_t>(std::floor(at.count()));
        if (second < perSecond_.size())
            ++perSecond_[second];
    }

    void Print(const char* client) const
    {
        const std::int64_t peakAfterFirst = *std::max_element(perSecond_.begin() + 1, perSecond_.end());
        std::printf("%-36s %9lld %9.0f %11lld %10lld %8.0f s\n", client,
                    static_cast<long long>(*std::max_element(perSecond_.begin(), perSecond_.end())),
                    static_cast<double>(total_) / kWindowSeconds, static_cast<long long>(peakAfterFirst),
                    static_cast<long long>(total_), std::floor(last_.count()) + 1);
    }

  private:
    std::array<std::int64_t, kWindowSeconds> perSecond_{};
    std::int64_t total_ = 0;
    Seconds last_{0};
};

// Each launcher tries as long as the schedule lets it; every try meets a 503.
ServerLoad WithSchedule(std::optional<std::chrono::seconds> retryAfter)
{
    std::mt19937_64 random(kSeed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ServerLoad load;
    for (int launcher = 0; launcher < kLaunchers; ++launcher) {
        Seconds at{unit(random)};
        load.Request(at);
        morvel::RetryState state{.Last = morvel::TryFailure::Transient, .RetryAfter = retryAfter};
        for (;;) {
            state.Draw = unit(random);
            const morvel::RetryStep step = morvel::NextTry(state);
            if (!step.Again)
                break;
            at += step.Wait;
            state.Waited += step.Wait;
            ++state.TriesMade;
            load.Request(at);
        }
    }
    return load;
}

// Each launcher tries again one second after each failure, until the window ends.
ServerLoad Naive()
{
    std::mt19937_64 random(kSeed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ServerLoad load;
    for (int launcher = 0; launcher < kLaunchers; ++launcher) {
        for (Seconds at{unit(random)}; at < std::chrono::seconds(kWindowSeconds); at += 1s)
            load.Request(at);
    }
    return load;
}

} // namespace

int main()
{
    std::printf("%d launchers, first requests spread over second 0, every request answered 503 for %d s; "
                "seed %llu\n",
                kLaunchers, kWindowSeconds, static_cast<unsigned long long>(kSeed));
    std::printf("%-36s %9s %9s %11s %10s %10s\n", "client", "peak/s", "mean/s", "peak 1-299", "requests",
                "last by");
    WithSchedule(std::nullopt).Print("schedule, 503 without Retry-After");
    WithSchedule(2s).Print("schedule, 503 with Retry-After: 2");
    Naive().Print("naive, again every 1 s");
}
