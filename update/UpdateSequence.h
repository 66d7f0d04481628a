#pragma once

#include "update/LaunchSettings.h"
#include "update/RunRecord.h"

namespace morvel {

class UpdateWindow;
class ProgramFetcher;
class FileSystem;
class ProcessLauncher;
class RetryPacing;
class AdministratorRights;

// Everything the update run works with, owned elsewhere.
struct UpdateContext
{
    const LaunchSettings& Settings;
    UpdateWindow& Window;
    ProgramFetcher& Client;
    FileSystem& Files;
    ProcessLauncher& Launcher;
    RetryPacing& Pacing;
    // Where a folder this user cannot write asks for a copy with administrator rights; without it the run
    // always updates with the rights it has.
    AdministratorRights* Rights = nullptr;
};

// The display as the update sets it before its GET: an empty bar of 100, the download line and the bar
// shown, and the run's caption.
void PrepareDisplay(UpdateWindow& window);

// The whole update, run once from the start timer's event: fetch DownloadUrl, put the new program in
// place of TargetPath keeping the old one as BackupPath, start whatever program then stands at
// TargetPath, and close the window. Transfer failures are swallowed; the old program stays whole. Names
// that lead out of the working directory are refused: nothing is fetched, written or started. Where this
// user cannot replace the program file, a copy of the launcher with administrator rights does the update
// (DecideElevation) and this run starts the program after it; a copy joins the run that asked for it
// (its environment, its own folder), updates the program file of that name in its own folder with a release
// the installer's key signed (ReadInstallerKey), starts nothing and tells its record to that run. A stop the
// system asks for (RunInterrupted) ends the run at its next wait or step, before the replacement at the
// latest: the partial download is kept as after a last failed try, nothing is started, and the record says
// what ended it. Returns what was done, for the record of the run.
RunRecord RunUpdateSequence(const UpdateContext& run);

} // namespace morvel
