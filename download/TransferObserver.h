#pragma once

#include <cstdint>

namespace morvel {

// What a GET tells while it runs, on the thread that runs it.
class TransferObserver
{
  public:
    virtual ~TransferObserver() = default;
    virtual void OnConnected() = 0;
    virtual void OnDisconnected() = 0;
    virtual void OnWorkBegin(std::int64_t workCountMax) = 0;
    virtual void OnWork(std::int64_t workCount) = 0;
    virtual void OnWorkEnd() = 0;
};

} // namespace morvel
