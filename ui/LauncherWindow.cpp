#include "ui/LauncherWindow.h"

#include "ui/WindowLayout.h"

#include <thread>

namespace morvel {

void LauncherWindow::MakeRun(int argc, const char* const* argv, SystemServices system)
{
    run_ = std::make_unique<LauncherRun>(argc, argv, *this, *this, std::move(system));
}

void LauncherWindow::OnConnected()
{
    SetStatusLine(layout::Connected);
    SetButtonEnabled(false);
}

void LauncherWindow::OnResponseBytesBegin(std::int64_t expectedResponseBytes)
{
    // The whole window reaches the screen as it stood before this read, then the bar takes its range.
    RepaintChanges(RepaintArea::Window);
    SetBusyPointer(true);
    SetBarMax(expectedResponseBytes);
    SetBarPosition(0);
}

void LauncherWindow::OnResponseBytesRead(std::int64_t responseBytesRead)
{
    // The status area with the bar at its new fill. A report comes every 32 KiB, and most of them move
    // the fill by less than a chunk of the bar.
    SetBarPosition(responseBytesRead);
    RepaintChanges(RepaintArea::StatusArea);
}

void LauncherWindow::OnResponseBytesEnd()
{
    SetBusyPointer(false);
    // Nothing is painted during the pause: the full bar stays on screen, and the end texts set after it
    // are painted by no one.
    std::this_thread::sleep_for(workEndPause_);
    SetStatusLine(layout::Disconnecting);
    SetDownloadLine(layout::Downloaded);
    HideBar();
    SetButtonEnabled(true);
}

void LauncherWindow::OnDisconnected()
{
    SetStatusLine(layout::Disconnected);
    SetButtonEnabled(true);
}

} // namespace morvel
