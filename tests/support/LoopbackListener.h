#pragma once

#include "platform/HostAddresses.h"

#include "NativeHandles.h"

#include <string>

namespace morvel::test {

// A listening socket in this process on a loopback address (ip) and a port of its own, or port, with the
// address a connection attempt is given. A dead one's accept queue is filled at once, so that the kernel
// drops every further connect's first packet and the connect gets no answer at all.
class LoopbackListener
{
  public:
    LoopbackListener(const std::string& ip, bool dead, int port = 0);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    const SocketAddress& Address() const { return address_; }
    // Whether a connection has come in; never waits.
    bool Accepted() const;

  private:
    NativeSocket listen_ = kNoSocket;
    NativeSocket filler_ = kNoSocket;
    SocketAddress address_;
};

// An address on ip where nothing listens, so that a connect is refused at once.
SocketAddress RefusingAddress(const std::string& ip);

// Whether a program started later would inherit socket.
bool IsInheritable(NativeSocket socket);

// Whether a read from socket, connected and with nothing to read yet, returns at once rather than
// waiting.
bool IsNonBlocking(NativeSocket socket);

} // namespace morvel::test
