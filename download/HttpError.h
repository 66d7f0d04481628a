#pragma once

#include "platform/NetworkError.h"

#include <chrono>
#include <optional>
#include <string>

namespace morvel {

// Every failure of a GET; the network's own failures are of these kinds as well. The message names the
// operation and the URL or host. Those that another try may get past are TransientNetworkError.
using HttpError = NetworkError;
// A connect or read that waited longer than its time-out.
using HttpTimeoutError = NetworkTimeoutError;
// The peer reset or aborted the connection. Where the end of the connection ends a discarded body this
// is no failure; anywhere else it is.
using HttpConnectionResetError = ConnectionResetError;
// The connection ended or broke before the answer was whole.
using HttpConnectionLostError = ConnectionLostError;

// A response whose status ends the GET with a failure, as the server or the proxy answered it.
class HttpStatusError : public HttpError
{
  public:
    // code is the answer's status code (-1 when it had none that can be read), retryAfter the wait its
    // Retry-After asked for (RetryAfterOf), proxyRefusal whether a proxy answered for itself rather than
    // passing on a server's answer: its refusal of a tunnel, or its 407.
    HttpStatusError(const std::string& message, int code, std::optional<std::chrono::seconds> retryAfter,
                    bool proxyRefusal = false)
        : HttpError(message), code_(code), retryAfter_(retryAfter), proxyRefusal_(proxyRefusal)
    {
    }

    int Code() const { return code_; }
    std::optional<std::chrono::seconds> RetryAfter() const { return retryAfter_; }
    // A proxy's refusal of a tunnel, and any 407: the route refuses, whatever the server would answer.
    bool ProxyRefusal() const { return proxyRefusal_ || code_ == 407; }

  private:
    int code_;
    std::optional<std::chrono::seconds> retryAfter_;
    bool proxyRefusal_;
};

} // namespace morvel
