#include "ui/LauncherWindow.h"

#include "ui/WindowLayout.h"

#include <cstdio>
#include <thread>

namespace morvel {

void LauncherWindow::MakeRun(int argc, const char* const* argv, SystemServices system)
{
    run_ = std::make_unique<LauncherRun>(argc, argv, *this, *this, std::move(system));
}

namespace {

// A size as the window says it: whole units from 10 on, else one decimal after a comma, in powers of
// 1000 ("812 MB", "1,5 GB", "640 kB").
std::string WindowSize(std::int64_t bytes)
{
    const char* const units[] = {"bytes", "kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 999.5 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    if (unit == 0 || value >= 9.95)
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    std::string shown = text;
    if (const auto point = shown.find('.'); point != std::string::npos)
        shown[point] = ',';
    return shown;
}

} // namespace

void LauncherWindow::ShowRetrying(int tryNumber, int tries)
{
    char text[64];
    std::snprintf(text, sizeof text, layout::Retrying, tryNumber, tries);
    SetStatusLine(text);
    // The failed try's end set the texts of a finished download; nothing is downloaded yet.
    SetDownloadLine(layout::WaitingForDownload);
    ShowBar();
    RepaintChanges(RepaintArea::StatusArea);
}

void LauncherWindow::ShowResuming(std::int64_t from)
{
    char text[64];
    std::snprintf(text, sizeof text, layout::Resuming, WindowSize(from).c_str());
    SetStatusLine(text);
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
