#pragma once

#include <cstdint>

namespace morvel {

struct ProxyChoice;

// What a GET tells while it runs, on the thread that runs it. The response bytes counted are those of a
// body as they come off the connection after the head, a chunked body's framing included, so that the
// count is not the length of the content written.
class TransferObserver
{
  public:
    virtual ~TransferObserver() = default;
    // The route of each request as it goes out, redirects included; a refused route is told before it
    // fails the GET. Only the record wants it.
    virtual void OnRoute(const ProxyChoice& route) { static_cast<void>(route); }
    virtual void OnConnected() = 0;
    virtual void OnDisconnected() = 0;
    // A body read begins; the length its head declares, 0 when it declares none or comes chunked.
    virtual void OnResponseBytesBegin(std::int64_t expectedResponseBytes) = 0;
    // The bytes of this body read so far.
    virtual void OnResponseBytesRead(std::int64_t responseBytesRead) = 0;
    virtual void OnResponseBytesEnd() = 0;
};

} // namespace morvel
