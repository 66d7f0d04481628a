#pragma once

#include <optional>
#include <string_view>

namespace morvel {

// How a host written without brackets ends where it holds a ":".
enum class BareColons {
    FirstEndsHost,   // a URL's authority: the first ":" begins the port
    SeveralMeanIpv6, // a list's entry: one ":" begins the port; more make an IPv6 address unbracketed
};

// "host[:port]" as written, split: an IPv6 address in brackets, whose bracket must close, with what
// follows the "]" in Rest (a port after ":", or a list's "/bits"); any other host as colons says.
struct HostPortText
{
    std::string_view Host; // without the brackets
    std::optional<std::string_view> Port;
    bool Bracketed = false;
    std::string_view Rest;
};

// Nothing when a "[" never closes.
std::optional<HostPortText> SplitHostPort(std::string_view text, BareColons colons);

} // namespace morvel
