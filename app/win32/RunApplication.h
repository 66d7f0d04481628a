#pragma once

#include "ui/win32/Unit1.h"

#include <string_view>

namespace morvel {

// The whole program on Windows: splits the wide command line, sets up the application, builds the main
// window with services, runs the message loop until the application is asked to end. A failure that
// escapes is shown in the error box. Always returns 0.
int RunApplication(std::wstring_view commandLine, const WindowServices& services);

} // namespace morvel
