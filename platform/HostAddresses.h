#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace morvel {

// One address a host name resolved to, in the system's own socket-address form, with the port.
struct SocketAddress
{
    bool IsV6 = false;
    std::array<unsigned char, 128> Bytes{}; // the system's sockaddr, of Length bytes
    std::size_t Length = 0;
    std::string Text; // the address as written, for tests and messages
};

// Every IPv4 and IPv6 address of host, for port, in the resolver's order. Raises NetworkError when the
// name is unknown, TransientNetworkError when the resolver's failure is a passing one.
std::vector<SocketAddress> ResolveHost(const std::string& host, int port);

} // namespace morvel
