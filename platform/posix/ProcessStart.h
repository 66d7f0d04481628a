#pragma once

namespace morvel::posix {

// What the program makes of the state it was started in, first thing in main, before anything else
// opens a file or writes a byte:
// - each of the standard descriptors 0, 1 and 2 that is closed is opened on /dev/null, so that no file
//   or connection opened later takes its number and receives what is meant for standard error;
// - SIGPIPE is ignored, so that a write to a pipe whose reader has gone (a caller that captured
//   standard error and exited) fails with EPIPE instead of ending the run. The programs it starts get
//   the default back (PosixProcessLauncher);
// - the environment is kept as it was given, for the programs it starts (StartEnvironment).
// Never raises: a descriptor that cannot be opened stays closed.
void SettleProcessStart();

// The environment the program was given, as SettleProcessStart kept it, for the programs it starts: what
// changes in the program's own (Qt takes DESKTOP_STARTUP_ID out of it once its window is up) never reaches
// them. The environment as it stands now where SettleProcessStart did not run, as in tests.
char* const* StartEnvironment();

} // namespace morvel::posix
