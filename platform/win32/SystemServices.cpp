#include "platform/SystemServices.h"

#include "platform/win32/Win32AdministratorRights.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32ProcessLauncher.h"

namespace morvel {

SystemServices MakeSystemServices()
{
    return {std::make_unique<Win32FileSystem>(), std::make_unique<Win32ProcessLauncher>(),
            std::make_unique<SystemNetwork>(), std::make_unique<Win32AdministratorRights>()};
}

} // namespace morvel
