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
// The most tries one run makes in all, the program's and the files' that go with it together: a server
// that lets each try get a little further cannot hold the run for ever (a 1 GiB file cut every 128 MiB
// takes 8).
inline constexpr int kMaximumTriesPerRun = 16;
// The most requests one run sends in all, redirects included.
inline constexpr int kMaximumRequestsPerRun = 64;
// The longest wait a server may ask for with Retry-After; one that asks for more ends the run at once.
inline constexpr std::chrono::seconds kMaximumRetryAfter{60};
// All the waits of one run together, the window's pause after each body that was begun included.
inline constexpr std::chrono::seconds kMaximumWaitsPerRun{120};
// The longest a run goes on without a new byte of the file, counted from the first request: no try begins
// after it, and a try under way connects and reads no longer.
inline constexpr std::chrono::seconds kMaximumTimeWithoutProgress{60};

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
    // The waits of this run so far, the window's pauses included.
    std::chrono::milliseconds Waited{0};
    // The tries and the requests of this run so far, the first included.
    int TriesInRun = 1;
    int RequestsInRun = 1;
    // What remains of kMaximumTimeWithoutProgress.
    std::chrono::milliseconds TimeLeft = kMaximumTimeWithoutProgress;
};

// Try again after Wait, or stop for the reason Stop gives ("after 4 tries", ...).
struct RetryStep
{
    bool Again = false;
    std::chrono::milliseconds Wait{0};
    std::string Stop{};
    // Whether the record tells Stop: not for a failure no try gets past, nor for the tries in a row, which
    // the count of tries tells.
    bool StopTold = false;
};

// The wait before the next try, or why there is none. The waits grow with the tries and are spread at
// random over all of their span (up to 1 s, 2 s, 4 s), so that launchers that failed together do not
// come back together; a server's Retry-After is the least wait, and the same spread is added to it. At
// most kMaximumTries in a row without getting further, kMaximumTriesPerRun and kMaximumRequestsPerRun in
// all, kMaximumWaitsPerRun of waiting in all, and no try that would begin after the time without
// progress has run out.
RetryStep NextTry(const RetryState& state);

} // namespace morvel
