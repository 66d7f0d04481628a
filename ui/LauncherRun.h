#pragma once

#include "download/HttpClient.h"
#include "platform/SystemServices.h"
#include "update/LaunchSettings.h"

#include <string>

namespace morvel {

class TransferObserver;
class UpdateWindow;

// One run of the launcher, the same under every window: it reads the arguments, runs the update when the
// start delay has passed, and keeps the record of what it did. It knows the window only as an
// UpdateWindow, tells the events of its download to transfers, and owns the client, the launch settings
// and the system's services for the life of the window.
class LauncherRun final
{
  public:
    // Reads the arguments (argv[0] the program's name). Without any, tells the user so and asks for the
    // end at once: the window then stops its start timer, and the update never runs. system is what the
    // run uses of the system.
    LauncherRun(int argc, const char* const* argv, UpdateWindow& window, TransferObserver& transfers,
                SystemServices system = MakeSystemServices());
    LauncherRun(const LauncherRun&) = delete;
    LauncherRun& operator=(const LauncherRun&) = delete;

    // The window's start timer fired: the whole update, inside this one call.
    void OnStartDelayElapsed();
    // "Cerrar" was clicked, or the window system asked the window to close.
    void OnCloseClicked();
    // What the run did, in the words of the record written at its end; empty while there is nothing to
    // tell.
    const std::string& Record() const { return record_; }

  private:
    UpdateWindow& window_;
    TransferObserver& transfers_;
    LaunchSettings settings_;
    SystemServices system_;
    HttpClient http_;
    std::string record_;
};

} // namespace morvel
