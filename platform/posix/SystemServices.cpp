/*
 * Gathers the POSIX file system, process launcher, network and administrator rights into one
 * SystemServices, either with defaults or from a given start environment.
 */
#include "platform/SystemServices.h"

#include "platform/posix/PosixAdministratorRights.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixProcessLauncher.h"
#include "platform/posix/ProcessStart.h"

namespace morvel {

SystemServices MakeSystemServices()
{
    return {std::make_unique<PosixFileSystem>(), std::make_unique<PosixProcessLauncher>(),
            std::make_unique<SystemNetwork>(), std::make_unique<PosixAdministratorRights>()};
}

SystemServices posix::MakeSystemServices(StartEnvironment given)
{
    // Held in a local so that its proxy settings can be prepared before ownership moves into the
    // result; the overload without arguments skips that step.
    auto network = std::make_unique<SystemNetwork>();
    // Called from main, before the window has started a thread.
    network->ProxySettings().Prepare();
    return {std::make_unique<PosixFileSystem>(), std::make_unique<PosixProcessLauncher>(std::move(given)),
            std::move(network), std::make_unique<PosixAdministratorRights>()};
}

} // namespace morvel
