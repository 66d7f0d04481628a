#pragma once

#include <string>
#include <string_view>

namespace morvel {

// "HOST:PORT" as messages and requests write an endpoint: an IPv6 address, the one kind of host that
// holds a ":", in brackets, so that its last group is never read as the port.
inline std::string HostAndPort(std::string_view host, int port)
{
    const std::string shownHost =
        host.find(':') == std::string_view::npos ? std::string(host) : "[" + std::string(host) + "]";
    return shownHost + ":" + std::to_string(port);
}

} // namespace morvel
