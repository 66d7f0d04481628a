#include "ui/LauncherRun.h"

#include "update/ProgramFetcher.h"
#include "update/RetryPacing.h"
#include "update/RunRecord.h"
#include "update/UpdateSequence.h"
#include "update/UpdateWindow.h"

namespace morvel {

LauncherRun::LauncherRun(int argc, const char* const* argv, UpdateWindow& window, TransferObserver& transfers,
                         SystemServices system)
    : window_(window), transfers_(transfers), settings_(LaunchSettings::FromArguments(argc, argv)),
      system_(std::move(system)), http_(*system_.Net)
{
    if (argc <= 1) {
        // Nothing to update: no timer event may start the run, however long the message stays open.
        window_.DisableStartTimer();
        record_ = RecordWithoutArguments();
        window_.ShowNoArguments();
        window_.Close();
    }
}

void LauncherRun::OnStartDelayElapsed()
{
    HttpProgramFetcher client(http_, transfers_);
    SystemRetryPacing pacing;
    // Stays only when a failure escapes the sequence on its way to the error box.
    record_ = RecordOfStopByFailure();
    record_ = RunUpdateSequence({settings_, window_, client, *system_.Files, *system_.Launcher, pacing,
                                 system_.Rights.get()})
                  .Line();
}

void LauncherRun::OnCloseClicked()
{
    if (http_.Connected())
        http_.Disconnect(&transfers_);
    window_.Close();
}

} // namespace morvel
