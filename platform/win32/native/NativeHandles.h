#pragma once

// The handles of Windows, as the system-neutral headers hold them. They are spelled here without
// <winsock2.h> and <windows.h>, whose macros would reach every file that uses a socket; the platform's
// sources check them against the system's own definitions.

#include <cstdint>

namespace morvel {

// SOCKET, and INVALID_SOCKET for none.
using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};

// HANDLE: an open file, a pipe among them.
using NativeFile = void*;

} // namespace morvel
