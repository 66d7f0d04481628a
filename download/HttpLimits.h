#pragma once

#include <chrono>
#include <cstddef>

namespace morvel {

// Each read from the socket takes up to this many bytes, and body progress is reported in steps of it.
inline constexpr std::size_t kReceiveBlockSize = 32768;
// A status, header or chunk-size line longer than this before its LF fails the GET.
inline constexpr std::size_t kMaxLineLength = 16384;
// How long a redirect's body may take to start arriving before it is left unread.
inline constexpr std::chrono::milliseconds kRedirectBodyWait{5000};
// A server that accepts no connection, or stops sending, fails the GET after these instead of
// holding the window for ever.
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{30000};
inline constexpr std::chrono::milliseconds kDefaultReadTimeout{30000};
// Requests one GET may send; at most one fewer redirects are followed.
inline constexpr int kDefaultRedirectMaximum = 15;

} // namespace morvel
