#include "download/Url.h"

#include "download/AsciiText.h"
#include "download/HttpError.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace morvel {

using ascii::EqualsNoCase;

namespace {

// Splits what follows the authority into path, document and query.
void SplitPathDocumentQuery(std::string_view rest, UrlParts& parts)
{
    const auto question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.Query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    const auto lastSlash = rest.rfind('/');
    std::string_view document = rest;
    if (lastSlash == std::string_view::npos) {
        parts.Path = "/";
    } else {
        parts.Path = std::string(rest.substr(0, lastSlash + 1));
        document = rest.substr(lastSlash + 1);
    }
    parts.Document = std::string(document.substr(0, document.find('#')));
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

// Joins base and relative directories (each empty or ending in "/") into a path ending in "/", merging
// repeated "/" and letting each ".." remove the segment before it.
std::string MergePath(std::string_view base, std::string_view relative)
{
    std::vector<std::string> segments;
    const std::string joined = std::string(base) + std::string(relative);
    std::size_t at = 0;
    while (at <= joined.size()) {
        const auto next = std::min(joined.find('/', at), joined.size());
        const std::string segment = joined.substr(at, next - at);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty()) {
            segments.push_back(segment);
        }
        at = next + 1;
    }
    std::string out = "/";
    for (const auto& segment : segments)
        out += segment + "/";
    return out;
}

} // namespace

std::string UrlParts::RequestTarget() const
{
    std::string target = Path + Document;
    if (!Query.empty())
        target += "?" + Query;
    return target;
}

std::string UrlParts::HostHeader() const
{
    const std::string host = HostIsIpv6 ? "[" + Host + "]" : Host;
    if ((EqualsNoCase(Scheme, "http") && Port == "80") || (EqualsNoCase(Scheme, "https") && Port == "443"))
        return host;
    return host + ":" + Port;
}

int UrlParts::PortNumber() const
{
    int number = 0;
    const auto [end, error] = std::from_chars(Port.data(), Port.data() + Port.size(), number);
    if (error != std::errc() || end != Port.data() + Port.size() || number < 0 || number > 65535)
        return 80;
    return number;
}

UrlParts ParseUrl(std::string_view url)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        throw HttpError("cannot fetch " + std::string(url) + ": the URL has no scheme");
    UrlParts parts;
    parts.Scheme = std::string(url.substr(0, schemeEnd));
    const std::string rest = SlashesForward(url.substr(schemeEnd + 3));

    const auto authorityEnd = std::min(rest.find('/'), rest.size());
    std::string_view authority = std::string_view(rest).substr(0, authorityEnd);
    SplitPathDocumentQuery(std::string_view(rest).substr(authorityEnd), parts);

    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const auto userInfo = authority.substr(0, at);
        const auto colon = userInfo.find(':');
        parts.UserName = std::string(userInfo.substr(0, colon));
        if (colon != std::string_view::npos)
            parts.Password = std::string(userInfo.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    std::string_view port;
    if (authority.starts_with('[') && authority.find(']') != std::string_view::npos) {
        const auto close = authority.find(']');
        parts.Host = std::string(authority.substr(1, close - 1));
        parts.HostIsIpv6 = true;
        const auto afterHost = authority.substr(close + 1);
        if (afterHost.starts_with(':'))
            port = afterHost.substr(1);
    } else {
        const auto colon = authority.find(':');
        parts.Host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            port = authority.substr(colon + 1);
    }
    if (!port.empty())
        parts.Port = std::string(port);
    else if (EqualsNoCase(parts.Scheme, "http"))
        parts.Port = "80";
    else if (EqualsNoCase(parts.Scheme, "https"))
        parts.Port = "443";
    else
        throw HttpError("cannot fetch " + std::string(url) + ": no port for the scheme " + parts.Scheme);
    return parts;
}

UrlParts ResolveLocation(const UrlParts& current, std::string_view location)
{
    if (location.find("://") != std::string_view::npos)
        return ParseUrl(location);
    UrlParts next = current;
    next.Path.clear();
    next.Query.clear();
    const std::string relative = SlashesForward(location);
    SplitPathDocumentQuery(relative, next);
    if (!relative.starts_with('/')) {
        // SplitPathDocumentQuery put "/" for a bare document; only the written directories count.
        const auto slash = relative.substr(0, relative.find('?')).rfind('/');
        std::string directories = slash == std::string::npos ? "" : relative.substr(0, slash + 1);
        if (next.Document == "..") {
            directories += "../";
            next.Document.clear();
        }
        next.Path = MergePath(current.Path, directories);
    }
    return next;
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

} // namespace morvel
