#pragma once

#include "ui/win32/MainWindow.h"

#include <functional>
#include <memory>
#include <string_view>

namespace morvel {

// Builds the main window from the program's arguments (UTF-8, argv[0] the program's name).
using MainWindowFactory = std::function<std::unique_ptr<MainWindow>(int argc, const char* const* argv)>;

// The whole program on Windows: splits the wide command line, shows the text of --help or --version when
// one of them is the only argument and ends, or else sets up the application, builds the main
// window, runs the message loop until the application is asked to end, and writes the record of the run
// to standard error. A failure that escapes is shown in the error box. The end of the session stops the
// run cleanly (see RunUpdateSequence). Returns 0; 1 when the text of an option could not be written to the
// standard output the caller gave, which standard error then says; ERROR_SHUTDOWN_IN_PROGRESS (1115) when
// the end of the session stopped the run.
int RunApplication(std::wstring_view commandLine);

// The same with the main window built by createMainWindow, so that a program can drive the window itself.
int RunApplication(std::wstring_view commandLine, const MainWindowFactory& createMainWindow);

} // namespace morvel
