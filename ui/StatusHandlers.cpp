#include "ui/StatusHandlers.h"

#include "ui/WindowLayout.h"

#include <thread>

namespace morvel {

void ShowConnected(StatusView& view)
{
    view.SetStatusLine(layout::Connected);
    view.SetButtonEnabled(false);
}

void ShowWorkBegin(StatusView& view, std::int64_t expectedResponseBytes)
{
    // The whole window reaches the screen as it stood before this read, then the bar takes its range.
    view.RepaintChanges(RepaintArea::Window);
    view.SetBusyPointer(true);
    view.SetBarMax(expectedResponseBytes);
    view.SetBarPosition(0);
}

void ShowWork(StatusView& view, std::int64_t responseBytesRead)
{
    // The status area with the bar at its new fill. A report comes every 32 KiB, and most of them move
    // the fill by less than a chunk of the bar.
    view.SetBarPosition(responseBytesRead);
    view.RepaintChanges(RepaintArea::StatusArea);
}

void ShowWorkEnd(StatusView& view, std::chrono::milliseconds pause)
{
    view.SetBusyPointer(false);
    // Nothing is painted during the pause: the full bar stays on screen, and the end texts set after it
    // are painted by no one.
    std::this_thread::sleep_for(pause);
    view.SetStatusLine(layout::Disconnecting);
    view.SetDownloadLine(layout::Downloaded);
    view.HideBar();
    view.SetButtonEnabled(true);
}

void ShowDisconnected(StatusView& view)
{
    view.SetStatusLine(layout::Disconnected);
    view.SetButtonEnabled(true);
}

} // namespace morvel
