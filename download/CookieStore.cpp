#include "download/CookieStore.h"

#include "download/AsciiText.h"
#include "platform/HostNames.h"
#include "platform/IpAddressText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>

namespace morvel {

using ascii::EqualsNoCase;
using ascii::Lower;
using ascii::Trim;

namespace {

// The host ends with "." and the domain, or is the domain.
bool DomainMatches(std::string_view host, std::string_view domain)
{
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

// RFC 6265, 5.1.4: the cookie path is the request path, or a prefix of it that ends in "/" or is
// followed by "/" there.
bool PathMatches(std::string_view requestPath, std::string_view cookiePath)
{
    if (!requestPath.starts_with(cookiePath))
        return false;
    return requestPath.size() == cookiePath.size() || cookiePath.ends_with('/') ||
           requestPath[cookiePath.size()] == '/';
}

bool IsIpAddress(const UrlParts& url)
{
    return url.HostIsIpv6 || ParseIpv4(url.Host).has_value();
}

// A control byte in a cookie would reach the Cookie header of a later request.
bool HoldsControlBytes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
    });
}

// The directory of the request path without its last "/", or "/" at the top; as it went out, encoded.
std::string DefaultPath(const UrlParts& url)
{
    const auto path = PercentEncodeTarget(url.Path);
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::optional<std::int64_t> ParseNumber(std::string_view text)
{
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// "hh:mm:ss" with one or two digits each.
std::optional<std::array<int, 3>> ParseTimeOfDay(std::string_view token)
{
    std::array<int, 3> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto end = i + 1 < fields.size() ? token.find(':') : token.size();
        if (end == std::string_view::npos || end == 0 || end > 2)
            return std::nullopt;
        const auto number = ParseNumber(token.substr(0, end));
        if (!number || *number < 0)
            return std::nullopt;
        fields[i] = static_cast<int>(*number);
        token.remove_prefix(std::min(end + 1, token.size()));
    }
    return fields;
}

} // namespace

std::optional<std::time_t> CookieStore::ParseCookieDate(std::string_view text)
{
    // Read the tokens in any order, as browsers do: a time hh:mm:ss, a day, a month name, a year.
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    std::tm parts{};
    bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = std::min(text.find_first_of(" ,-", at), text.size());
        const std::string token = Lower(text.substr(at, end - at));
        at = end + 1;
        if (token.empty())
            continue;
        if (const auto time = ParseTimeOfDay(token); !haveTime && time) {
            parts.tm_hour = (*time)[0];
            parts.tm_min = (*time)[1];
            parts.tm_sec = (*time)[2];
            haveTime = true;
        } else if (const auto number = ParseNumber(token);
                   number && *number >= 0 && !haveDay && token.size() <= 2) {
            parts.tm_mday = static_cast<int>(*number);
            haveDay = true;
        } else if (number && *number >= 0 && !haveYear && (token.size() == 2 || token.size() == 4)) {
            auto year = *number;
            if (token.size() == 2)
                year += year < 70 ? 2000 : 1900;
            parts.tm_year = static_cast<int>(year - 1900);
            haveYear = true;
        } else if (!haveMonth) {
            const auto month =
                std::find(kMonths.begin(), kMonths.end(), std::string_view(token).substr(0, 3));
            if (month != kMonths.end()) {
                parts.tm_mon = static_cast<int>(month - kMonths.begin());
                haveMonth = true;
            }
        }
    }
    if (!haveTime || !haveDay || !haveMonth || !haveYear)
        return std::nullopt;
    // The days counted as the C library's timegm counts them, a day past the month's end running on
    // into the next, with no call to the system.
    using namespace std::chrono;
    const sys_days date = year(parts.tm_year + 1900) / month(static_cast<unsigned>(parts.tm_mon + 1)) /
                          day(static_cast<unsigned>(parts.tm_mday));
    return static_cast<std::time_t>(date.time_since_epoch().count()) * 86400 + parts.tm_hour * 3600 +
           parts.tm_min * 60 + parts.tm_sec;
}

void CookieStore::Store(std::string_view setCookie, const UrlParts& origin, std::time_t now)
{
    if (setCookie.size() > kMaxCookieBytes || HoldsControlBytes(setCookie))
        return;
    Cookie cookie;
    std::size_t at = setCookie.find(';');
    const auto pair = setCookie.substr(0, at);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos)
        return;
    cookie.Name = std::string(Trim(pair.substr(0, equals)));
    cookie.Value = std::string(Trim(pair.substr(equals + 1)));
    if (cookie.Name.empty())
        return;
    const std::string host = Lower(origin.Host);
    cookie.Domain = host;
    cookie.Path = DefaultPath(origin);
    std::optional<std::time_t> maxAgeExpiry;

    while (at != std::string_view::npos) {
        const auto next = setCookie.find(';', at + 1);
        const auto attribute =
            setCookie.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        at = next;
        const auto eq = attribute.find('=');
        const std::string name = Lower(Trim(attribute.substr(0, eq)));
        const auto value = eq == std::string_view::npos ? std::string_view() : Trim(attribute.substr(eq + 1));
        if (name == "domain" && !value.empty()) {
            std::string domain = Lower(value.starts_with('.') ? value.substr(1) : value);
            // A server may not set cookies for a domain it is not in; an address is in no domain; a
            // public suffix is a domain only when it is the host itself, and then for that host alone.
            const bool address = IsIpAddress(origin);
            if (address || IsPublicSuffix(domain)) {
                if (domain != host)
                    return;
                continue;
            }
            if (!DomainMatches(host, domain))
                return;
            cookie.Domain = domain;
            cookie.HostOnly = false;
        } else if (name == "path" && value.starts_with('/')) {
            cookie.Path = PercentEncodeTarget(value); // compared with the path as it went out
        } else if (name == "secure") {
            cookie.Secure = true;
        } else if (name == "max-age") {
            if (const auto seconds = ParseNumber(value)) {
                const std::time_t far = std::numeric_limits<std::time_t>::max();
                maxAgeExpiry = *seconds <= 0 ? std::time_t{0} : *seconds > far - now ? far : now + *seconds;
            }
        } else if (name == "expires") {
            if (const auto when = ParseCookieDate(value))
                cookie.Expires = *when;
        }
    }
    if (maxAgeExpiry)
        cookie.Expires = maxAgeExpiry; // Max-Age wins over Expires
    if (cookie.Secure && !EqualsNoCase(origin.Scheme, "https"))
        return; // a plain-text response may not set, or overwrite, a cookie meant for TLS only

    // At most kMaxCookies are held, so each Set-Cookie costs the same however many came before.
    std::erase_if(cookies_, [&](const Cookie& stored) {
        return (stored.Name == cookie.Name && stored.Domain == cookie.Domain && stored.Path == cookie.Path) ||
               (stored.Expires && *stored.Expires <= now);
    });
    if (cookie.Expires && *cookie.Expires <= now)
        return;
    if (cookies_.size() >= kMaxCookies)
        cookies_.erase(cookies_.begin()); // the oldest makes room
    cookies_.push_back(std::move(cookie));
}

std::string CookieStore::CookieHeader(const UrlParts& url, std::time_t now) const
{
    const std::string host = Lower(url.Host);
    // The server saw the path percent-encoded, and writes its Path attributes that way.
    const std::string path = PercentEncodeTarget(url.Path + url.Document);
    const bool secure = EqualsNoCase(url.Scheme, "https");
    std::vector<const Cookie*> matching;
    for (const auto& cookie : cookies_) {
        if ((cookie.Secure && !secure) || (cookie.Expires && *cookie.Expires <= now))
            continue;
        const bool domainOk = cookie.HostOnly ? host == cookie.Domain : DomainMatches(host, cookie.Domain);
        if (domainOk && PathMatches(path, cookie.Path))
            matching.push_back(&cookie);
    }
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Cookie* a, const Cookie* b) { return a->Path.size() > b->Path.size(); });
    std::string header;
    for (const auto* cookie : matching) {
        if (!header.empty())
            header += "; ";
        header += cookie->Name + "=" + cookie->Value;
    }
    return header;
}

} // namespace morvel
