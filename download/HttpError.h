#pragma once

#include "platform/NetworkError.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace morvel {

// Every failure of a GET; the network's own failures are of these kinds as well. The message names the
// operation and the URL or host.
using HttpError = NetworkError;
// A connect or read that waited longer than its time-out.
using HttpTimeoutError = NetworkTimeoutError;
// The peer reset or aborted the connection. Where the end of the connection ends a discarded body this
// is no failure; anywhere else it is.
using HttpConnectionResetError = ConnectionResetError;

// A response whose status ends the GET with a failure; carries the body that came with it.
class HttpStatusError : public HttpError
{
  public:
    HttpStatusError(const std::string& message, int code, std::string body)
        : HttpError(message), code_(code), body_(std::move(body))
    {
    }
    int Code() const { return code_; }
    const std::string& Body() const { return body_; }

  private:
    int code_;
    std::string body_;
};

} // namespace morvel
