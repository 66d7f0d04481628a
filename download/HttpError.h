#pragma once

#include "platform/NetworkError.h"

namespace morvel {

// Every failure of a GET; the network's own failures are of these kinds as well. The message names the
// operation and the URL or host.
using HttpError = NetworkError;
// A connect or read that waited longer than its time-out.
using HttpTimeoutError = NetworkTimeoutError;
// The peer reset or aborted the connection. Where the end of the connection ends a discarded body this
// is no failure; anywhere else it is.
using HttpConnectionResetError = ConnectionResetError;

// A response whose status ends the GET with a failure, as the server or the proxy answered it.
class HttpStatusError : public HttpError
{
  public:
    using HttpError::HttpError;
};

} // namespace morvel
