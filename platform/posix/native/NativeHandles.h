#pragma once

// The handles of a POSIX system, as the system-neutral headers hold them: descriptors.

namespace morvel {

using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;

// An open file, a pipe among them.
using NativeFile = int;

} // namespace morvel
