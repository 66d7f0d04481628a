#include "platform/SystemServices.h"

#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixProcessLauncher.h"

namespace morvel {

SystemServices MakeSystemServices()
{
    return {std::make_unique<PosixFileSystem>(), std::make_unique<PosixProcessLauncher>()};
}

} // namespace morvel
