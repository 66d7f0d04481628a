#pragma once

#include "platform/MessageError.h"

namespace morvel {

// A connection that cannot be made, breaks, or is refused by TLS. The message names the operation and
// the host.
class NetworkError : public MessageError
{
  public:
    using MessageError::MessageError;
};

// A failure that another try may get past: the network or the server could not serve this time, but
// nothing refused the request. Any other NetworkError would come back the same way.
class TransientNetworkError : public NetworkError
{
  public:
    using NetworkError::NetworkError;
};

// A connect, read or write that waited longer than its time-out.
class NetworkTimeoutError : public TransientNetworkError
{
  public:
    using TransientNetworkError::TransientNetworkError;
};

// The peer reset or aborted the connection, or ended TLS without its close message.
class ConnectionResetError : public TransientNetworkError
{
  public:
    using TransientNetworkError::TransientNetworkError;
};

// A connection that ended or broke before the answer was whole: the system failed a read or a send on
// it, TLS failed after its handshake had held, or the peer closed it in the middle of a head or a body.
class ConnectionLostError : public TransientNetworkError
{
  public:
    using TransientNetworkError::TransientNetworkError;
};

} // namespace morvel
