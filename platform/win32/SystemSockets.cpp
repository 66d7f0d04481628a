#include "platform/SystemSockets.h"

#include "platform/NetworkError.h"
#include "platform/win32/SystemText.h"

#include <winsock2.h>

namespace morvel {

// Winsock is started once for the process and left running to its end.
void StartSockets()
{
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        throw NetworkError("cannot start Winsock: " + win32::ErrorText(static_cast<unsigned long>(started)));
}

std::string ResolverFailure(int code)
{
    return win32::ErrorText(static_cast<unsigned long>(code));
}

} // namespace morvel
