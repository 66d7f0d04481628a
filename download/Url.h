#pragma once

#include <string>
#include <string_view>

namespace morvel {

// The parts of a URL as the client uses them. Nothing is percent-encoded or decoded.
struct UrlParts
{
    std::string Scheme;
    std::string UserName;
    std::string Password;
    std::string Host; // without the brackets of an IPv6 address
    bool HostIsIpv6 = false;
    std::string Port;     // as written, or "80"/"443" taken by default for http/https
    std::string Path;     // from the first "/" up to and including the last "/"; "/" when none
    std::string Document; // the last path segment, cut at its first "#"
    std::string Query;    // after the first "?"

    // Path, document and "?query" when there is a query.
    std::string RequestTarget() const;
    // The Host header value: the host alone for http on port text "80" and https on "443", else
    // host ":" port.
    std::string HostHeader() const;
    // The port to connect to; 80 when the port text is not a number.
    int PortNumber() const;
    bool HasCredentials() const { return !UserName.empty() || !Password.empty(); }
};

// Splits an absolute URL. Raises HttpError for a URL without "://" and for a scheme other than
// http and https that names no port.
UrlParts ParseUrl(std::string_view url);

// The URL a redirect's Location leads to from current. A Location without "://" keeps scheme, host and
// port; its path replaces the current one when it starts with "/", and is otherwise appended to it with
// repeated "/" merged and each ".." removing the segment before it.
UrlParts ResolveLocation(const UrlParts& current, std::string_view location);

// Text as it goes on the wire: 7-bit ASCII, with each character outside it (one UTF-8 sequence) as "?".
std::string ToWireText(std::string_view text);

} // namespace morvel
