#pragma once

#include "platform/AdministratorRights.h"
#include "platform/FileSystem.h"
#include "platform/Network.h"
#include "platform/ProcessLauncher.h"

#include <memory>

namespace morvel {

// The services of the system the program was built for.
struct SystemServices
{
    std::unique_ptr<FileSystem> Files;
    std::unique_ptr<ProcessLauncher> Launcher;
    std::unique_ptr<Network> Net;
    std::unique_ptr<AdministratorRights> Rights;
};

// The real services of this system: each system's build has its own, in platform/<system>/, and no code
// above the platform names them.
SystemServices MakeSystemServices();

} // namespace morvel
