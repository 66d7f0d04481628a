#pragma once

#include "app/RunRecordLine.h"
#include "platform/SystemServices.h"

#include <functional>
#include <memory>
#include <string>

namespace morvel {

class MainWindow;

// Builds the main window from the program's arguments.
using MainWindowFactory = std::function<std::unique_ptr<MainWindow>(int argc, const char* const* argv)>;

// The whole program: prints the text of --help or --version when one of them is the only argument and
// ends; or else sets up the application (offscreen where no display can be opened), builds the main
// window, runs the event loop until the application is asked to end. A failure that escapes is shown in
// the error box. The window's run uses system. SIGTERM, SIGINT and SIGHUP stop the run cleanly (see
// RunUpdateSequence). Returns 0; 1 when the text of an option could not be written, which standard error
// then says; 128 + the signal when one stopped the run.
int RunApplication(int argc, char** argv, SystemServices system);

// The same with the main window built by createMainWindow, so tests can make its construction fail.
int RunApplication(int argc, char** argv, const MainWindowFactory& createMainWindow);

} // namespace morvel
