#include "ui/LauncherRun.h"

#include "ui/StatusHandlers.h"
#include "ui/WindowLayout.h"
#include "update/DownloadClient.h"
#include "update/RunRecord.h"
#include "update/UpdateSequence.h"
#include "update/UpdateWindow.h"

namespace morvel {

LauncherRun::LauncherRun(int argc, const char* const* argv, UpdateWindow& window, StatusView& view,
                         std::chrono::milliseconds workEndPause)
    : window_(window), view_(view), workEndPause_(workEndPause),
      settings_(LaunchSettings::FromArguments(argc, argv))
{
    if (argc <= 1) {
        // Nothing to update: no timer event may start the run, however long the message stays open.
        window_.DisableStartTimer();
        record_ = RecordWithoutArguments();
        window_.ShowMessage(layout::NoArguments);
        window_.Close();
    }
}

void LauncherRun::OnStartDelayElapsed()
{
    HttpDownloadClient client(http_, *observer_);
    // Stays only when a failure escapes the sequence on its way to the error box.
    record_ = RecordOfStopByFailure();
    record_ = RunUpdateSequence({settings_, window_, client, *system_.Files, *system_.Launcher}).Line();
}

void LauncherRun::OnCloseClicked()
{
    if (http_.Connected())
        http_.Disconnect(observer_);
    window_.Close();
}

void LauncherRun::OnConnected()
{
    ShowConnected(view_);
}

void LauncherRun::OnDisconnected()
{
    ShowDisconnected(view_);
}

void LauncherRun::OnResponseBytesBegin(std::int64_t expectedResponseBytes)
{
    ShowWorkBegin(view_, expectedResponseBytes);
}

void LauncherRun::OnResponseBytesRead(std::int64_t responseBytesRead)
{
    ShowWork(view_, responseBytesRead);
}

void LauncherRun::OnResponseBytesEnd()
{
    ShowWorkEnd(view_, workEndPause_);
}

} // namespace morvel
