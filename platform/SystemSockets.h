#pragma once

#include <string>

// What the systems do differently around their sockets, for the platform's sources that are the same on
// every system.
namespace morvel {

// Readies the system's sockets for this process before its first socket or name lookup; raises
// NetworkError when they cannot be had.
void StartSockets();

// Why getaddrinfo failed with code, in words.
std::string ResolverFailure(int code);

} // namespace morvel
