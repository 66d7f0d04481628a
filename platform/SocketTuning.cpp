#include "platform/SocketTuning.h"

#include "SocketCalls.h"

namespace morvel {

void TuneReceiveBuffer(NativeSocket socket)
{
    // Winsock takes the value as chars, POSIX as anything: the cast suits both.
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&kReceiveBufferBytes),
                 sizeof kReceiveBufferBytes);
}

} // namespace morvel
