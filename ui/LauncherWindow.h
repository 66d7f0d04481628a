#pragma once

#include "download/TransferObserver.h"
#include "ui/LauncherRun.h"
#include "update/UpdateWindow.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace morvel {

// The main window less its toolkit: the run it drives, and what it shows at each event of the client.
// Each toolkit's MainWindow derives from it and implements the UpdateWindow on its own controls.
class LauncherWindow : public UpdateWindow, public TransferObserver
{
  public:
    LauncherWindow(const LauncherWindow&) = delete;
    LauncherWindow& operator=(const LauncherWindow&) = delete;

    LauncherRun& Run() { return *run_; }

    // The texts of a retry and a resume, forced to the screen: the run waits without a paint meanwhile.
    void ShowRetrying(int tryNumber, int tries) override;
    void ShowResuming(std::int64_t from) override;
    std::chrono::milliseconds PauseAfterEachBody() const override { return workEndPause_; }

    // Only the work begin and each report force a repaint; the other changes wait for a paint that,
    // during a run, nobody gives.
    void OnConnected() override;
    void OnDisconnected() override;
    void OnResponseBytesBegin(std::int64_t expectedResponseBytes) override;
    void OnResponseBytesRead(std::int64_t responseBytesRead) override;
    // Sleeps for the work end pause with the full bar on screen before the end texts are set.
    void OnResponseBytesEnd() override;

  protected:
    // workEndPause is the pause at the end of each body read.
    explicit LauncherWindow(std::chrono::milliseconds workEndPause) : workEndPause_(workEndPause) {}
    ~LauncherWindow() override = default;

    // Makes the run from the program's arguments; the last step of each toolkit's constructor, for without
    // arguments the run at once works the finished window: it stops the start timer, shows its message
    // and asks for the end. system is what the run uses of the system.
    void MakeRun(int argc, const char* const* argv, SystemServices system = MakeSystemServices());

  private:
    std::chrono::milliseconds workEndPause_;
    std::unique_ptr<LauncherRun> run_;
};

} // namespace morvel
