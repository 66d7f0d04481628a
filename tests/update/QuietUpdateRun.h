#pragma once

#include "download/HttpClient.h"
#include "platform/SystemServices.h"
#include "tests/update/QuietRun.h"
#include "update/DownloadClient.h"
#include "update/UpdateSequence.h"

namespace morvel::test {

// A whole update run with the real client and the system's files, behind a window that shows nothing
// unless the test gives its own: what it did is in its record, on disk and in what was started.
struct QuietUpdateRun
{
    HttpClient http;
    SilentObserver observer;
    HttpDownloadClient client{http, observer};
    SilentWindow silentWindow;
    std::unique_ptr<FileSystem> files = MakeSystemServices().Files;
    StartedContents launcher;

    RunRecord Run(const LaunchSettings& settings) { return Run(settings, silentWindow); }
    RunRecord Run(const LaunchSettings& settings, UpdateWindow& window)
    {
        return RunUpdateSequence({settings, window, client, *files, launcher});
    }
};

} // namespace morvel::test
