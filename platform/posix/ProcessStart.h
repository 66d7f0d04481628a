#pragma once

#include "platform/SystemServices.h"

#include <string>
#include <vector>

namespace morvel::posix {

// A copy of the environment, for the programs this one starts: what changes in the program's own later
// (Qt takes DESKTOP_STARTUP_ID out of it once its window is up) never reaches them.
class StartEnvironment
{
  public:
    // The environment as it stands now. Copies of the entries, since a change to the environment may
    // reuse the memory of the ones it replaces.
    StartEnvironment();

    // The entries as posix_spawn takes them, valid while this object is and unchanged.
    std::vector<char*> Entries();

  private:
    std::vector<std::string> entries_;
};

// What the program makes of the state it was started in, first thing in main, before anything else
// opens a file or writes a byte:
// - each of the standard descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that no file
//   or connection opened later takes its number and receives what is meant for standard error;
// - SIGPIPE is ignored, so that a write to a pipe whose reader has gone (a caller that captured
//   standard error and exited) fails with EPIPE instead of ending the run. The programs it starts get
//   the default back (PosixProcessLauncher);
// - the environment is kept as it was given, for the programs it starts: the caller hands it to
//   MakeSystemServices.
// Never raises: a descriptor that cannot be opened stays closed.
[[nodiscard]] StartEnvironment SettleProcessStart();

// The system's services, whose launcher starts programs in given rather than in the environment as it
// stands when each starts (which MakeSystemServices() gives, as tests want), and whose reader of the
// desktop's proxy settings has its child forked already: for main, while the process has one thread.
SystemServices MakeSystemServices(StartEnvironment given);

} // namespace morvel::posix
