#include "app/win32/RunApplication.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Before anything loads a library: the system's libraries come from the system folder only, never
    // from the launcher's own, where a library put beside it would run with its rights (an administrator's,
    // in a copy that updates a program installed for all users).
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The whole wide command line, split by the program's own rule rather than the C runtime's.
    return morvel::RunApplication(GetCommandLineW());
}
