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

// A connect, read or write that waited longer than its time-out.
class NetworkTimeoutError : public NetworkError
{
  public:
    using NetworkError::NetworkError;
};

// The peer reset or aborted the connection, or ended TLS without its close message.
class ConnectionResetError : public NetworkError
{
  public:
    using NetworkError::NetworkError;
};

} // namespace morvel
