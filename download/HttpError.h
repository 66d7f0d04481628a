#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace morvel {

// Every failure of a GET. The message names the operation and the URL or host.
class HttpError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// A connect or read that waited longer than its time-out.
class HttpTimeoutError : public HttpError
{
  public:
    using HttpError::HttpError;
};

// The peer reset or aborted the connection. Where the end of the connection ends a body this is no
// failure; anywhere else it is.
class HttpConnectionResetError : public HttpError
{
  public:
    using HttpError::HttpError;
};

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
