#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace morvel {

// Each read from the socket takes up to this many bytes, and body progress is reported in steps of it.
inline constexpr std::size_t kReceiveBlockSize = 32768;
// A status, header or chunk-size line longer than this before its LF fails the GET.
inline constexpr std::size_t kMaxLineLength = 16384;
// The whole head of one response, its interim responses included, may take no more than these: a
// server cannot make the client hold an unbounded head in memory.
inline constexpr std::size_t kMaxHeadBytes = 1024 * 1024;
inline constexpr std::size_t kMaxHeaderLines = 1000;
// The largest body taken by default; no Windows program file is larger.
inline constexpr std::int64_t kDefaultMaximumBodySize = std::int64_t{4} * 1024 * 1024 * 1024;
// Of an error or redirect body, which only travel with a failure or are thrown away, no more than this
// is read; the connection is then given up instead of read to the end.
inline constexpr std::int64_t kMaxSideBodySize = 1024 * 1024;
// A server must send at least this many bytes in each period, or the GET fails: the per-read time-out
// alone lets a server that sends a byte now and then hold the run for ever.
inline constexpr std::size_t kDefaultMinimumBytesPerPeriod = 1024;
inline constexpr std::chrono::milliseconds kDefaultMinimumRatePeriod{60000};
// How long a redirect's body may take to start arriving before it is left unread.
inline constexpr std::chrono::milliseconds kRedirectBodyWait{5000};
// A server that accepts no connection, or stops sending, fails the GET after these instead of
// holding the window for ever.
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{30000};
inline constexpr std::chrono::milliseconds kDefaultReadTimeout{30000};
// Requests one GET may send; at most one fewer redirects are followed.
inline constexpr int kDefaultRedirectMaximum = 15;

} // namespace morvel
