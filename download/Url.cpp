#include "download/Url.h"

#include "download/ShownUrl.h"

#include "download/AsciiText.h"
#include "download/HostPortText.h"
#include "download/HttpError.h"
#include "platform/HostAndPort.h"
#include "platform/HostNameAscii.h"
#include "platform/IpAddressText.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace morvel {

using ascii::EqualsNoCase;

namespace {

// The five parts of a URI reference, as RFC 3986 (appendix B) splits them; a part that is absent
// differs from one that is present and empty.
struct Reference
{
    std::optional<std::string> Scheme;
    std::optional<std::string> Authority;
    std::string Path;
    std::optional<std::string> Query;
};

// A scheme counts only before any "/", "?" or "#", so that "://" inside a path or query leads nowhere;
// the authority ends at the first of them, so that an "@" or ":" in a query never names the host.
Reference SplitReference(std::string_view text)
{
    Reference out;
    const auto colon = text.find(':');
    if (colon != std::string_view::npos && colon < text.find_first_of("/?#") &&
        IsSchemeName(text.substr(0, colon))) {
        out.Scheme = std::string(text.substr(0, colon));
        text.remove_prefix(colon + 1);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const auto end = std::min(text.find_first_of("/?#"), text.size());
        out.Authority = std::string(text.substr(0, end));
        text.remove_prefix(end);
    }
    text = text.substr(0, text.find('#')); // the fragment is never sent
    const auto question = text.find('?');
    if (question != std::string_view::npos) {
        out.Query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    out.Path = std::string(text);
    return out;
}

// RFC 3986, 5.2.4: "." and ".." segments resolved; ".." never climbs above the top.
std::string RemoveDotSegments(std::string_view input)
{
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const auto slash = output.rfind('/');
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            const auto next = std::min(input.find('/', 1), input.size());
            output += input.substr(0, next);
            input.remove_prefix(next);
        }
    }
    return output;
}

// Backslashes count as slashes up to the query or fragment.
std::string SlashesForward(std::string_view text)
{
    std::string out(text);
    const auto end = std::min(out.find('?'), out.find('#'));
    std::replace(out.begin(),
                 end == std::string::npos ? out.end() : out.begin() + static_cast<std::ptrdiff_t>(end), '\\',
                 '/');
    return out;
}

// The start of every failure that names a URL: never with its password.
std::string CannotFetch(std::string_view url)
{
    return "cannot fetch " + ShownUrl(url);
}

// A control byte in a URL could end the request line early and add lines of the server's choosing.
// The message shows the URL up to its first line break, once its password is hidden.
void RefuseControlBytes(std::string_view url, std::string_view failure)
{
    for (const char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            const std::string shown = ShownUrl(url);
            throw HttpError(std::string(failure) + shown.substr(0, shown.find_first_of("\r\n")) +
                            ": the URL holds a control character");
        }
    }
}

// Whether an absolute or network-path URL holds an "@" after an authority that holds a ":": where a
// password that holds a "/", "?" or "#" as it is would have cut it.
bool MayHoldARawPassword(std::string_view url)
{
    std::size_t start = 0;
    if (const auto separator = url.find("://");
        separator != std::string_view::npos && separator < url.find_first_of("/?#"))
        start = separator + 3;
    else if (url.starts_with("//"))
        start = 2;
    else
        return false;
    const auto end = url.find_first_of("/\\?#", start);
    return end != std::string_view::npos &&
           url.substr(start, end - start).find(':') != std::string_view::npos &&
           url.find('@', end) != std::string_view::npos;
}

// Whether text could be the authority of a URL: a host name (letters, digits, "-", "_", ".", bytes outside
// ASCII) or an IPv6 address in brackets, then an optional ":" and decimal port.
bool ReadsAsAuthority(std::string_view text)
{
    std::string_view host = text;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos || !ParseIpv6(text.substr(1, close - 1)))
            return false;
        host = {};
        text.remove_prefix(close + 1);
    } else {
        const auto colon = text.find(':');
        host = text.substr(0, colon);
        text = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
        if (host.empty())
            return false;
    }
    const bool nameCharacters = std::all_of(host.begin(), host.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
    if (!nameCharacters)
        return false;
    if (text.empty())
        return true;
    text.remove_prefix(1); // the ":"
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Read as RFC 3986 reads it, "http://alice:4321/x@host" names the host alice and port 4321; but a person
// who types a password holding a "/", "?", "#" or "\" as it is means the user alice at host, and the rest
// of that password would go to alice in the path. Text a person typed is refused where both readings
// hold: its authority holds a ":" after text that could be a user name (no IPv6 address in brackets),
// and an "@" after the authority is followed by what could be another authority. A server's Location is
// read as RFC 3986 says, and never comes here.
void RefuseAmbiguousUserInformation(std::string_view url)
{
    std::size_t start = 0;
    if (const auto separator = url.find("://");
        separator != std::string_view::npos && separator < url.find_first_of("/?#"))
        start = separator + 3;
    else
        return;
    const auto end = url.find_first_of("/\\?#", start);
    if (end == std::string_view::npos)
        return;
    const std::string_view authority = url.substr(start, end - start);
    const auto colon = authority.find(':');
    if (colon == std::string_view::npos ||
        authority.substr(0, colon).find_first_of("[]") != std::string_view::npos)
        return;
    for (auto at = url.find('@', end); at != std::string_view::npos; at = url.find('@', at + 1)) {
        const std::string_view after = url.substr(at + 1);
        if (!ReadsAsAuthority(after.substr(0, after.find_first_of("/\\?#"))))
            continue;
        throw HttpError(
            "cannot fetch " + ShownUrl(url) +
            ": an \"@\" after the host and port may end a password that holds \"/\", \"?\", \"#\" "
            "or \"\\\"; write those in a password as %2F, %3F, %23 and %5C, and an \"@\" in the path or "
            "query as %40");
    }
}

// Bytes that RFC 3986 leaves out of every URL, beside controls, space and those above 127.
bool IsExcludedCharacter(char c)
{
    return std::string_view("\"#<>\\^`{|}").find(c) != std::string_view::npos;
}

// A blank or an excluded character names no host, and would make the request line or the Host header
// read otherwise than the URL.
void RefuseCharactersOfNoHost(std::string_view url, std::string_view host)
{
    for (const char c : host) {
        if (c == ' ' || IsExcludedCharacter(c))
            throw HttpError(CannotFetch(url) + ": the host name holds the character '" + std::string(1, c) +
                            "'");
    }
}

// The host as the resolver, the Host header and TLS take it: an ASCII name as written, any other in its
// ASCII form, if that form is the name written (MappedHostNameFault).
std::string HostToSend(std::string_view url, std::string_view host)
{
    if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        RefuseCharactersOfNoHost(url, host);
        return std::string(host);
    }
    const std::string shownHost = "the host name " + std::string(host);
    std::string asciiName;
    try {
        asciiName = HostNameAscii(host);
    } catch (const HostNameError& error) {
        throw HttpError(CannotFetch(url) + ": " + shownHost + " has no ASCII form: " + error.Message());
    }
    if (const std::string fault = MappedHostNameFault(host, asciiName); !fault.empty())
        throw HttpError(CannotFetch(url) + ": " + shownHost + " maps to " + asciiName + ", " + fault);
    return asciiName;
}

// The port a URL writes: decimal digits naming 1 to 65535; nothing for any other text.
std::optional<int> PortOf(std::string_view text)
{
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 1 || number > 65535)
        return std::nullopt;
    return number;
}

// The port of each scheme the client fetches; nothing for any other scheme.
std::optional<std::string_view> DefaultPortOf(std::string_view scheme)
{
    if (EqualsNoCase(scheme, "http"))
        return "80";
    if (EqualsNoCase(scheme, "https"))
        return "443";
    return std::nullopt;
}

// The authority as written, so that a redirect's target shows the host as its source wrote it.
std::string Authority(const UrlParts& url)
{
    std::string out;
    if (url.HasCredentials())
        out = url.UserName + (url.Password.empty() ? "" : ":" + url.Password) + "@";
    return out + HostAndPort(url.WrittenHost, url.Port);
}

// host alone when url's port is its scheme's own, else host ":" port.
std::string HostWithPort(const UrlParts& url, std::string_view host)
{
    if (DefaultPortOf(url.Scheme) == url.Port)
        return HostInBrackets(host);
    return HostAndPort(host, url.Port);
}

} // namespace

bool IsSchemeName(std::string_view text)
{
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return !text.empty() && isAlpha(text.front()) && std::all_of(text.begin(), text.end(), [&](char c) {
        return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

std::string MappedHostNameFault(std::string_view writtenName, std::string_view asciiName)
{
    for (const char c : asciiName) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '_' && c != '.')
            return "which holds the character '" + std::string(1, c) + "'";
    }
    // The label separators UTS #46 reads as ".": the full stop, the ideographic full stop U+3002, the
    // full-width full stop U+FF0E and the half-width ideographic full stop U+FF61, in UTF-8.
    std::size_t separators = 0;
    for (std::string_view rest = writtenName; !rest.empty();) {
        if (rest.starts_with('.')) {
            ++separators;
            rest.remove_prefix(1);
        } else if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
                   rest.starts_with("\xEF\xBD\xA1")) {
            ++separators;
            rest.remove_prefix(3);
        } else {
            rest.remove_prefix(1);
        }
    }
    if (static_cast<std::size_t>(std::count(asciiName.begin(), asciiName.end(), '.')) != separators)
        return "which holds a \".\" written as no full stop";
    return "";
}

std::string UrlParts::RequestTarget() const
{
    std::string target = Path + Document;
    if (!Query.empty())
        target += "?" + Query;
    return target;
}

std::string UrlParts::Shown() const
{
    std::string userInformation;
    if (HasCredentials())
        userInformation = UserName + (Password.empty() ? "" : ":***") + "@";
    return Scheme + "://" + userInformation + HostWithPort(*this, WrittenHost) + RequestTarget();
}

std::string UrlParts::WireTarget() const
{
    return PercentEncodeTarget(RequestTarget());
}

std::string UrlParts::HostHeader() const
{
    return HostWithPort(*this, Host);
}

int UrlParts::PortNumber() const
{
    const std::optional<int> number = PortOf(Port);
    if (!number)
        throw HttpError("cannot fetch from " + Host + ": " + Port + " is not a port");
    return *number;
}

namespace {

// The parts of url, whose control bytes and user information were looked at where it was written.
UrlParts SplitUrl(std::string_view url)
{
    const Reference reference = SplitReference(SlashesForward(url));
    if (!reference.Scheme || !reference.Authority)
        throw HttpError(CannotFetch(url) + ": the URL has no scheme and host");
    // Any other scheme would be fetched as plain HTTP, without TLS and around a proxy chosen for http
    // and https alone.
    if (!DefaultPortOf(*reference.Scheme))
        throw HttpError(CannotFetch(url) + ": the scheme " + *reference.Scheme +
                        " is none of http and https, the only ones fetched");
    UrlParts parts;
    parts.Scheme = *reference.Scheme;
    parts.Query = reference.Query.value_or("");
    const auto lastSlash = reference.Path.rfind('/');
    parts.Path = lastSlash == std::string::npos ? "/" : reference.Path.substr(0, lastSlash + 1);
    parts.Document = lastSlash == std::string::npos ? reference.Path : reference.Path.substr(lastSlash + 1);

    std::string_view authority = *reference.Authority;
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const auto userInfo = authority.substr(0, at);
        const auto colon = userInfo.find(':');
        parts.UserName = std::string(userInfo.substr(0, colon));
        if (colon != std::string_view::npos)
            parts.Password = std::string(userInfo.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    const std::optional<HostPortText> hostPort = SplitHostPort(authority, BareColons::FirstEndsHost);
    // Brackets hold an IPv6 address alone, and close: anything else would be sent in one form and
    // connected to in another.
    if (!hostPort || (hostPort->Bracketed && !ParseIpv6(hostPort->Host)))
        throw HttpError(CannotFetch(url) + ": the host " + std::string(authority) +
                        " is no IPv6 address in brackets");
    parts.WrittenHost = std::string(hostPort->Host);
    parts.Host = HostToSend(url, parts.WrittenHost);
    parts.HostIsIpv6 = hostPort->Bracketed;
    const std::string_view port = hostPort->Port.value_or("");
    if (!port.empty()) {
        // A port out of range must not connect elsewhere than the Host header says.
        if (!PortOf(port))
            throw HttpError(CannotFetch(url) + ": " + std::string(port) + " is not a port");
        parts.Port = std::string(port);
    } else {
        parts.Port = std::string(*DefaultPortOf(parts.Scheme));
    }
    return parts;
}

} // namespace

UrlParts ParseUrl(std::string_view url)
{
    RefuseControlBytes(url, "cannot fetch ");
    RefuseAmbiguousUserInformation(url);
    return SplitUrl(url);
}

UrlParts ResolveLocation(const UrlParts& current, std::string_view location)
{
    RefuseControlBytes(location, "cannot follow the redirect to ");
    // RFC 3986, 5.2.2, with current as the base.
    const Reference relative = SplitReference(SlashesForward(location));
    const std::string basePath = current.Path + current.Document;
    std::string scheme = current.Scheme;
    std::string authority = Authority(current);
    std::string path;
    std::optional<std::string> query = relative.Query;
    if (relative.Scheme) {
        scheme = *relative.Scheme;
        if (!relative.Authority)
            throw HttpError("cannot follow the redirect to " + ShownUrl(location) + ": it names no host");
        authority = *relative.Authority;
        path = RemoveDotSegments(relative.Path);
    } else if (relative.Authority) {
        authority = *relative.Authority;
        path = RemoveDotSegments(relative.Path);
    } else if (relative.Path.empty()) {
        path = basePath;
        if (!query && !current.Query.empty())
            query = current.Query;
    } else if (relative.Path.starts_with('/')) {
        path = RemoveDotSegments(relative.Path);
    } else {
        // Merge: the reference replaces the last segment of the base path.
        path = RemoveDotSegments(basePath.substr(0, basePath.rfind('/') + 1) + relative.Path);
    }
    std::string target = scheme + "://" + authority + path;
    if (query)
        target += "?" + *query;
    try {
        return SplitUrl(target);
    } catch (const HttpError&) {
        if (!MayHoldARawPassword(location))
            throw;
        // Read as RFC 3986 reads it, a password that holds a "/", "?" or "#" as it is ends the authority
        // there: its start would stand in the port or host this failure names, and its end may be gone
        // with the fragment. The Location as written hides all up to its last "@".
        throw HttpError("cannot fetch " + ShownUrl(location) +
                        ": the host and port before the first \"/\", \"?\" or \"#\" name no server (a "
                        "password must write those as %2F, %3F and %23)");
    }
}

std::string ToWireText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            out += c;
        else if ((byte & 0xC0) != 0x80) // a lead byte stands for its whole sequence
            out += '?';
    }
    return out;
}

std::string PercentEncodeTarget(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        const bool keptEscape = c == '%' && i + 2 < text.size() && ascii::HexDigitValue(text[i + 1]) >= 0 &&
                                ascii::HexDigitValue(text[i + 2]) >= 0;
        if (keptEscape || (byte > 0x20 && byte < 0x7F && c != '%' && !IsExcludedCharacter(c))) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

} // namespace morvel
