#pragma once

#include "ui/qt/MainWindow.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace morvel::test {

// The main window, watched right before and right after each event of the client reaches its handlers.
// Count is the declared length at a work begin and the bytes so far at a work report, else 0.
class WatchedWindow final : public MainWindow
{
  public:
    using Look = std::function<void(const std::string& event, std::int64_t count)>;

    WatchedWindow(int argc, const char* const* argv, std::chrono::milliseconds workEndPause)
        : MainWindow(argc, argv, workEndPause)
    {
    }

    Look Before = [](const std::string&, std::int64_t) {};
    Look After = [](const std::string&, std::int64_t) {};

    void OnConnected() override
    {
        Around("connected", 0, [this] { MainWindow::OnConnected(); });
    }
    void OnDisconnected() override
    {
        Around("disconnected", 0, [this] { MainWindow::OnDisconnected(); });
    }
    void OnResponseBytesBegin(std::int64_t max) override
    {
        Around("work begin", max, [&] { MainWindow::OnResponseBytesBegin(max); });
    }
    void OnResponseBytesRead(std::int64_t count) override
    {
        Around("work", count, [&] { MainWindow::OnResponseBytesRead(count); });
    }
    void OnResponseBytesEnd() override
    {
        Around("work end", 0, [this] { MainWindow::OnResponseBytesEnd(); });
    }

  private:
    void Around(const std::string& event, std::int64_t count, const std::function<void()>& handler)
    {
        Before(event, count);
        handler();
        After(event, count);
    }
};

} // namespace morvel::test
