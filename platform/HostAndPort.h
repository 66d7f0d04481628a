#pragma once

#include <string>
#include <string_view>

namespace morvel {

// A host as URLs, requests and messages write it: an IPv6 address, the one kind of host that holds a
// ":", in brackets, so that its last group is never read as a port.
inline std::string HostInBrackets(std::string_view host)
{
    return host.find(':') == std::string_view::npos ? std::string(host) : "[" + std::string(host) + "]";
}

// "HOST:PORT" as messages and requests write an endpoint, the port as written or as a number.
inline std::string HostAndPort(std::string_view host, std::string_view port)
{
    return HostInBrackets(host) + ":" + std::string(port);
}

inline std::string HostAndPort(std::string_view host, int port)
{
    return HostAndPort(host, std::to_string(port));
}

} // namespace morvel
