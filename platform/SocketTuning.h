#pragma once

#include "NativeHandles.h"

namespace morvel {

// Receive buffer asked for before connecting. Left to itself the kernel starts small and grows the window
// slowly, which holds a fast local link to a fraction of its speed.
inline constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

// Asks for a receive buffer of kReceiveBufferBytes on socket, which has not connected yet. A system that
// gives less is no failure: the connection is only slower.
void TuneReceiveBuffer(NativeSocket socket);

} // namespace morvel
