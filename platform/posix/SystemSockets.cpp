#include "platform/SystemSockets.h"

#include <netdb.h>

namespace morvel {

void StartSockets()
{
    // POSIX sockets need nothing first.
}

std::string ResolverFailure(int code)
{
    return ::gai_strerror(code);
}

} // namespace morvel
