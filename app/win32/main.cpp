#include "app/win32/RunApplication.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The whole wide command line, split by the program's own rule rather than the C runtime's.
    return morvel::RunApplication(GetCommandLineW());
}
