#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace morvel {

// The most requests for the program one update run sends in a row without getting further, the first
// included.
inline constexpr int kMaximumTries = 4;
// A try that brings at least this much more of the file than any try before it gets further: the count
// of tries begins again after it, so that a large file over a link that breaks now and then still comes
// whole, while a server that breaks off without giving more gets its four tries and no more.
inline constexpr std::int64_t kProgressBytes = 1024 * 1024;
// The longest wait a server may ask for with Retry-After; one that asks for more ends the run at once.
inline constexpr std::chrono::seconds kMaximumRetryAfter{60};
// All the waits of one run together.
inline constexpr std::chrono::seconds kMaximumWaitsPerRun{120};

// What a failed try says about the next one.
enum class TryFailure {
    // Another try may well succeed: the connection could not be made to any address, broke, went quiet
    // or grew too slow, or the server answered 408, 429, 500, 502, 503 or 504.
    Transient,
    // The server did not go on where it was asked to: the next try asks for the whole file, at once.
    StartOver,
    // Another try would fail the same way: any other status, a refused certificate or proxy, a check
    // that does not hold, a file that cannot be written.
    Final,
};

// Where a run stands after a failed try.
struct RetryState
{
    // The tries made since the last one that got further (kProgressBytes), that one included.
    int TriesMade = 1;
    TryFailure Last = TryFailure::Final;
    // The wait the server asked for with its answer, when it asked for one.
    std::optional<std::chrono::seconds> RetryAfter;
    // A number drawn uniformly from [0, 1) for this wait alone.
    double Draw = 0;
    // The waits of this run so far.
    std::chrono::milliseconds Waited{0};
};

// Try again after Wait, or stop for the reason Stop gives ("after 4 tries", ...).
struct RetryStep
{
    bool Again = false;
    std::chrono::milliseconds Wait{0};
    std::string Stop{};
};

// The wait before the next try, or why there is none. The waits grow with the tries and are spread at
// random over all of their span (up to 1 s, 2 s, 4 s), so that launchers that failed together do not
// come back together; a server's Retry-After is the least wait, and the same spread is added to it. At
// most kMaximumTries in a row without getting further, and kMaximumWaitsPerRun of waiting in all.
RetryStep NextTry(const RetryState& state);

} // namespace morvel
