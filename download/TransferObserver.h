#pragma once

#include <cstdint>

namespace morvel {

struct ProxyChoice;

// What a GET tells while it runs, on the thread that runs it.
class TransferObserver
{
  public:
    virtual ~TransferObserver() = default;
    // The route of each request as it goes out, redirects included; a refused route is told before it
    // fails the GET. Only the record wants it.
    virtual void OnRoute(const ProxyChoice& route) { static_cast<void>(route); }
    virtual void OnConnected() = 0;
    virtual void OnDisconnected() = 0;
    virtual void OnWorkBegin(std::int64_t workCountMax) = 0;
    virtual void OnWork(std::int64_t workCount) = 0;
    virtual void OnWorkEnd() = 0;
};

} // namespace morvel
