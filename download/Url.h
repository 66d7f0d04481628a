#pragma once

#include <string>
#include <string_view>

namespace morvel {

// The parts of a URL as the client uses them, as written: nothing is percent-encoded or decoded here;
// the request encodes its target as it goes out (PercentEncodeTarget).
struct UrlParts
{
    std::string Scheme;
    std::string UserName;
    std::string Password;
    // The host as the resolver, the Host header and TLS take it, without the brackets of an IPv6 address:
    // as written when it is ASCII, else its ASCII form (HostNameAscii).
    std::string Host;
    std::string WrittenHost; // as the URL writes it, for messages: Host unless it was written outside ASCII
    bool HostIsIpv6 = false;
    std::string Port;     // as written (1 to 65535), or "80"/"443" taken by default for http/https
    std::string Path;     // from the first "/" up to and including the last "/"; "/" when none
    std::string Document; // the last path segment
    std::string Query;    // after the first "?", up to any "#"

    // Path, document and "?query" when there is a query, as written.
    std::string RequestTarget() const;
    // The URL as every message shows it: the host as written, the user name kept, a password as "***".
    std::string Shown() const;
    // The request target as it goes on the wire: RequestTarget() percent-encoded.
    std::string WireTarget() const;
    // The Host header value: the host alone for http on port text "80" and https on "443", else
    // host ":" port.
    std::string HostHeader() const;
    // The port to connect to. Raises HttpError when the port text does not name one.
    int PortNumber() const;
    bool HasCredentials() const { return !UserName.empty() || !Password.empty(); }
};

// Whether text is written as a scheme may be: a letter, then letters, digits, "+", "-" and ".".
bool IsSchemeName(std::string_view text);

// Why asciiName, the ASCII form the system's IDNA conversion gave for writtenName (UTF-8), would lead
// elsewhere than the name written, or nothing when it is that name. The mapping turns compatibility
// characters into ASCII ones: the full-width solidus into "/", and on some systems the one dot leader
// U+2024, the small full stop U+FE52 or the digit full stop U+2488 into ".", a label boundary where none
// was written. So the form may hold letters, digits, "-", "_" and "." alone, and as many "." as the name
// writes full stops (".", and the ideographic, full-width and half-width ideographic ones UTS #46 reads
// as ".").
std::string MappedHostNameFault(std::string_view writtenName, std::string_view asciiName);

// Splits an absolute URL: a scheme, "//", an authority ending at the first "/", "?" or "#", then path
// and query; the fragment is dropped. A host name outside ASCII gets its ASCII form in Host. Raises
// HttpError for a URL without scheme and authority, a scheme other than http and https, a control byte
// anywhere, user information whose reading is ambiguous (an "@" after an authority that holds a ":", where
// what follows it could be a host: a password that holds a "/", "?", "#" or "\\" as it is), a host name
// that has no ASCII form or whose form is not the name (MappedHostNameFault), and a port outside 1 to 65535.
UrlParts ParseUrl(std::string_view url);

// The URL a redirect's Location leads to from current, resolved as RFC 3986 resolves references:
// a scheme counts only before any "/", "?" or "#"; "//host/path", an absolute path, a relative path,
// a query alone; "." and ".." segments removed. A server wrote location, so its authority ends at the
// first "/", "?" or "#" whatever follows (an "@" in a path, query or fragment is no user information).
// Raises HttpError as ParseUrl does, but for the ambiguous user information, for location and for the
// result.
UrlParts ResolveLocation(const UrlParts& current, std::string_view location);

// Header text as it goes on the wire: 7-bit ASCII, with each character outside it (one UTF-8 sequence)
// as "?".
std::string ToWireText(std::string_view text);

// A path and query as they may stand in a request target: each byte above 127, control, space, and each
// of " # < > \ ^ ` { | } as "%" and two capital hexadecimal digits, and a "%" not followed by two
// hexadecimal digits as "%25"; an existing "%XX" stays as it is, so encoding twice changes nothing.
// "?" and "/" stay: where the query begins was decided when the URL was split.
std::string PercentEncodeTarget(std::string_view text);

} // namespace morvel
