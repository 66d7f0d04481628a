#pragma once

#include "platform/MessageError.h"

#include <chrono>
#include <optional>
#include <string>

namespace morvel {

// The system asked the program to end before its run was done: a signal on POSIX systems (a service
// stopped, a terminal closed, Ctrl+C), the end of the session on Windows. Its words name the request as
// the record says it ("SIGTERM", "the end of the session"); Status is the program's exit status that
// tells it.
struct StopRequest
{
    std::string Cause;
    int Status = 0;
};

// Raised at the first wait or step after a stop was requested: it travels as any other failure but is
// never tried again, and the run ends without starting anything.
class RunInterrupted : public MessageError
{
  public:
    explicit RunInterrupted(StopRequest request)
        : MessageError("the run was ended by " + request.Cause), Request(std::move(request))
    {
    }
    StopRequest Request;
};

// Begins to take the system's requests to end the program as a stop of the run, rather than as its
// end on the spot. Called once, at start-up, after any child the program forks at its start (which must
// not share the wake-up this sets). Never raises: where the system refuses, a request ends the program
// on the spot as before.
void WatchForStopRequests();

// The stop requested, if any; safe from any thread.
std::optional<StopRequest> StopRequested();

// Raises RunInterrupted when a stop was requested.
void RaiseIfStopRequested();

// Sleeps for wait, ending early by raising RunInterrupted when a stop is requested before it is over.
void PauseUnlessStopped(std::chrono::milliseconds wait);

// Forgets a stop requested, for tests that stop several runs in one process.
void ForgetStopRequest();

} // namespace morvel
