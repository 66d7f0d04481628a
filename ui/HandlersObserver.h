#pragma once

#include "download/TransferObserver.h"

#include <cstdint>

namespace morvel {

// A window as the observer of the update's GET: each event goes to the window's handler of it, with the
// window's client as the sender. Window is the window class that derives from this one.
template <class Window> class HandlersObserver : public TransferObserver
{
  public:
    void OnConnected() override { Self().HttpConnected(Self().Http); }
    void OnDisconnected() override { Self().HttpDisconnected(Self().Http); }
    void OnWorkBegin(std::int64_t workCountMax) override { Self().HttpWorkBegin(Self().Http, workCountMax); }
    void OnWork(std::int64_t workCount) override { Self().HttpWork(Self().Http, workCount); }
    void OnWorkEnd() override { Self().HttpWorkEnd(Self().Http); }

  private:
    Window& Self() { return static_cast<Window&>(*this); }
};

} // namespace morvel
