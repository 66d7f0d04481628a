#pragma once

#include "download/TransferObserver.h"
#include "ui/LauncherRun.h"

#include <cstdint>
#include <functional>
#include <string>

namespace morvel::test {

// Stands between the download and the run's own handlers, so that a test can look at the window right
// before and right after each event reaches them. Count is the declared length at a work begin and the
// bytes so far at a work report, else 0.
class TransferWatch final : public TransferObserver
{
  public:
    using Look = std::function<void(const std::string& event, std::int64_t count)>;

    explicit TransferWatch(LauncherRun& run) : run_(run) { run.ReportTransfersTo(*this); }

    Look Before = [](const std::string&, std::int64_t) {};
    Look After = [](const std::string&, std::int64_t) {};

    void OnConnected() override
    {
        Around("connected", 0, [this] { run_.OnConnected(); });
    }
    void OnDisconnected() override
    {
        Around("disconnected", 0, [this] { run_.OnDisconnected(); });
    }
    void OnResponseBytesBegin(std::int64_t expectedResponseBytes) override
    {
        Around("work begin", expectedResponseBytes,
               [&] { run_.OnResponseBytesBegin(expectedResponseBytes); });
    }
    void OnResponseBytesRead(std::int64_t responseBytesRead) override
    {
        Around("work", responseBytesRead, [&] { run_.OnResponseBytesRead(responseBytesRead); });
    }
    void OnResponseBytesEnd() override
    {
        Around("work end", 0, [this] { run_.OnResponseBytesEnd(); });
    }

  private:
    void Around(const std::string& event, std::int64_t count, const std::function<void()>& handler)
    {
        Before(event, count);
        handler();
        After(event, count);
    }

    LauncherRun& run_;
};

} // namespace morvel::test
