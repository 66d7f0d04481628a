#pragma once

// The socket calls of Windows, for the platform's sources that are the same on every system. Winsock must
// be started first (StartSockets).

#include <winsock2.h>
#include <ws2tcpip.h>
