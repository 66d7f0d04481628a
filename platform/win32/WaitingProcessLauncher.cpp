/*
 * Passes the start through the launcher underneath and turns its true or false into a Win32 error
 * code for the retries, then the final code back into true or false.
 */
#include "platform/win32/WaitingProcessLauncher.h"

#include <windows.h>

namespace morvel::win32 {

bool WaitingProcessLauncher::StartProgram(const std::string& path)
{
    const std::vector<NeededAccess> needs = {{NeededAccess::Kind::Open, path, FILE_GENERIC_EXECUTE}};
    return waits_
               .Run("start", path, needs,
                    [&]() -> unsigned long {
                        // GetLastError must follow at once, before another call overwrites it.
                        if (inner_.StartProgram(path))
                            return 0;
                        // A launcher that failed without a reason is no held file.
                        const DWORD error = GetLastError();
                        return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
                    })
               .Error == 0;
}

} // namespace morvel::win32
