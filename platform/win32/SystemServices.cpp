#include "platform/SystemServices.h"

#include "platform/win32/WaitingFileSystem.h"
#include "platform/win32/WaitingProcessLauncher.h"
#include "platform/win32/Win32AdministratorRights.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32ProcessLauncher.h"

namespace morvel {

SystemServices MakeSystemServices()
{
    // A file held a moment by another program (a virus scanner, an indexer) makes a step wait, not fail.
    return {std::make_unique<win32::WaitingFileSystem>(std::make_unique<Win32FileSystem>()),
            std::make_unique<win32::WaitingProcessLauncher>(std::make_unique<Win32ProcessLauncher>()),
            std::make_unique<SystemNetwork>(), std::make_unique<Win32AdministratorRights>()};
}

} // namespace morvel
