#include "platform/win32/Win32ProcessLauncher.h"

#include "platform/win32/SystemText.h"

#include <windows.h>

namespace morvel {

bool Win32ProcessLauncher::StartProgram(const std::string& path)
{
    if (path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // With the application name given, the system takes the path as it stands: a relative one resolves
    // against the working directory, nothing is searched and no extension is added. The command line is
    // the path alone, quoted, so that the program reads it as its one item.
    const std::wstring application = win32::Widen(path);
    std::wstring commandLine = L"\"" + application + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
        return false; // with the system's reason as the last error, for WaitingProcessLauncher
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

} // namespace morvel
