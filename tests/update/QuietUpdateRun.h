#pragma once

#include "download/HttpClient.h"
#include "platform/SystemServices.h"
#include "tests/support/TransferLog.h"
#include "tests/update/QuietRun.h"
#include "update/ProgramFetcher.h"
#include "update/UpdateSequence.h"

namespace morvel::test {

// A whole update run with the real client and the system's files, behind a window that shows nothing
// unless the test gives its own: what it did is in its record, on disk, in what was started and in what
// the client told of its transfers.
struct QuietUpdateRun
{
    SystemNetwork network;
    HttpClient http{network};
    TransferLog transfers;
    HttpProgramFetcher client{http, transfers};
    SilentWindow silentWindow;
    std::unique_ptr<FileSystem> files = MakeSystemServices().Files;
    StartedContents launcher;
    InstantPacing pacing;

    RunRecord Run(const LaunchSettings& settings) { return Run(settings, silentWindow); }
    RunRecord Run(const LaunchSettings& settings, UpdateWindow& window)
    {
        return RunUpdateSequence({settings, window, client, *files, launcher, pacing});
    }
};

} // namespace morvel::test
