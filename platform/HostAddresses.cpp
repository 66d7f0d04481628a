#include "platform/HostAddresses.h"

#include "platform/NetworkError.h"
#include "platform/SystemSockets.h"

#include "SocketCalls.h"

#include <cstring>

// The resolver's answer read the same way on every system: both have getaddrinfo.
namespace morvel {

namespace {

// The address of address as written, for messages.
std::string AddressText(const addrinfo& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = nullptr;
    if (address.ai_family == AF_INET6)
        bytes = &reinterpret_cast<const sockaddr_in6*>(address.ai_addr)->sin6_addr;
    else
        bytes = &reinterpret_cast<const sockaddr_in*>(address.ai_addr)->sin_addr;
    if (::inet_ntop(address.ai_family, bytes, text, sizeof text) == nullptr)
        return "?";
    return text;
}

} // namespace

std::vector<SocketAddress> ResolveHost(const std::string& host, int port)
{
    StartSockets();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    // A resolver that could not reach its servers in time may answer the next try; a name it says does
    // not exist will not. Winsock's WSATRY_AGAIN goes by the same name, EAI_AGAIN.
    if (lookup == EAI_AGAIN)
        throw TransientNetworkError("cannot resolve host " + host + ": " + ResolverFailure(lookup));
    if (lookup != 0)
        throw NetworkError("cannot resolve host " + host + ": " + ResolverFailure(lookup));
    std::vector<SocketAddress> addresses;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        if ((address->ai_family != AF_INET && address->ai_family != AF_INET6) ||
            address->ai_addrlen > SocketAddress{}.Bytes.size())
            continue;
        SocketAddress kept;
        kept.IsV6 = address->ai_family == AF_INET6;
        std::memcpy(kept.Bytes.data(), address->ai_addr, address->ai_addrlen);
        kept.Length = address->ai_addrlen;
        kept.Text = AddressText(*address);
        addresses.push_back(std::move(kept));
    }
    ::freeaddrinfo(found);
    return addresses;
}

} // namespace morvel
