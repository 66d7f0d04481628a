#pragma once

#include "app/RunRecordLine.h"
#include "platform/RunStop.h"
#include "update/FailureText.h"
#include "update/RunRecord.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace morvel {

// The start-up both programs share, whatever their toolkit: builds the main window with build, shows it
// with show unless the end is asked for already (there were no arguments: the window need not flash on
// screen first), runs the event loop with loop, and writes the record of the run. A failure that escapes
// is shown in the error box and recorded as a failed start-up. A window drawn where nobody sees it, for
// want of a display, is told in the record. Returns 0, or the status that tells a stop the system asked
// for (128 + the signal on POSIX systems), which shows no box.
template <class Application, class Build, class Show, class Loop>
int RunMainWindow(Application& application, const Build& build, const Show& show, const Loop& loop)
{
    // The window outlives the record, as the connection it holds does.
    decltype(build()) mainWindow;
    std::string record;
    try {
        mainWindow = build();
        if (!application.Terminated())
            show(*mainWindow);
        loop();
        record = mainWindow->Run().Record();
    } catch (...) { // a failure escaping start-up is shown, and the program ends as on any other path
        record = RecordOfFailedStartUp(FailureMessage(std::current_exception()));
        if (!StopRequested())
            application.ShowException(std::current_exception());
    }
    const std::optional<StopRequest> stop = StopRequested();
    if (record.empty() && stop)
        record = RecordOfStopBeforeUpdate(stop->Cause);
    if (application.NoDisplay)
        record += "; the window was not shown: no display could be opened";
    WriteRunRecord(record);
    return stop ? stop->Status : 0;
}

} // namespace morvel
