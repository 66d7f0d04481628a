#pragma once

#include "download/HttpClient.h"
#include "download/TransferObserver.h"
#include "platform/SystemServices.h"
#include "update/LaunchSettings.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace morvel {

class StatusView;
class UpdateWindow;

// One run of the launcher, the same under every window: it reads the arguments, runs the update when the
// start delay has passed, turns each event of the download into what the window shows, and keeps the
// record of what it did. It knows the window only as an UpdateWindow and a StatusView, and owns the
// client, the launch settings and the system's services for the life of the window.
class LauncherRun final : public TransferObserver
{
  public:
    // Reads the arguments (argv[0] the program's name). Without any, tells the user so and asks for the
    // end at once: the window then stops its start timer, and the update never runs. workEndPause is
    // the pause with the full bar on screen at the end of each body read.
    LauncherRun(int argc, const char* const* argv, UpdateWindow& window, StatusView& view,
                std::chrono::milliseconds workEndPause);
    LauncherRun(const LauncherRun&) = delete;
    LauncherRun& operator=(const LauncherRun&) = delete;

    // The window's start timer fired: the whole update, inside this one call.
    void OnStartDelayElapsed();
    // "Cerrar" was clicked, or the window system asked the window to close.
    void OnCloseClicked();
    // What the run did, in the words of the record written at its end; empty while there is nothing to
    // tell.
    const std::string& Record() const { return record_; }

    // What the window shows at each event of the download.
    void OnConnected() override;
    void OnDisconnected() override;
    void OnResponseBytesBegin(std::int64_t expectedResponseBytes) override;
    void OnResponseBytesRead(std::int64_t responseBytesRead) override;
    void OnResponseBytesEnd() override;

    // The observer the download reports to: this run unless a test puts one in front of it, which must
    // pass each event on to this run.
    void ReportTransfersTo(TransferObserver& observer) { observer_ = &observer; }

  private:
    UpdateWindow& window_;
    StatusView& view_;
    std::chrono::milliseconds workEndPause_;
    LaunchSettings settings_;
    HttpClient http_;
    SystemServices system_ = MakeSystemServices();
    TransferObserver* observer_ = this;
    std::string record_;
};

} // namespace morvel
