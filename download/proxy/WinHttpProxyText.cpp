/*
 * Chooses the route for a URL from proxy and bypass lists in WinHTTP's text form. The bypass list
 * is tried first, and one matching entry makes the choice direct; otherwise the proxy list yields
 * an entry for the URL's scheme or a general one, which ReadProxyServer reads. Entries cuts both
 * lists into views of the caller's text, so they are valid only as long as that text.
 */
#include "download/proxy/WinHttpProxyText.h"

#include "download/AsciiText.h"
#include "download/HostPortText.h"
#include "download/proxy/HostPatternAscii.h"

#include <vector>

namespace morvel {

namespace {

std::vector<std::string_view> Entries(std::string_view list, std::string_view separators)
{
    std::vector<std::string_view> entries;
    while (!list.empty()) {
        const auto end = list.find_first_of(separators);
        // A separator at the front means an empty entry, which is dropped, so "a;; b" gives just
        // "a" and "b".
        if (end != 0)
            entries.push_back(list.substr(0, end));
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return entries;
}

// "*" for any run of characters, case aside; every other character stands for itself. Greedy, going back
// only to the last "*": time in proportion to the lengths, whatever the host name a redirect brings.
bool MatchesPattern(std::string_view text, std::string_view pattern)
{
    std::size_t at = 0;
    std::size_t next = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (at < text.size()) {
        // The star is tested before the plain comparison, so a "*" in the pattern is never matched
        // as a character. It first stands for nothing, and resume marks where the rest of the
        // pattern was tried.
        if (next < pattern.size() && pattern[next] == '*') {
            star = next++;
            resume = at;
        } else if (next < pattern.size() && ascii::Lower(pattern[next]) == ascii::Lower(text[at])) {
            ++next;
            ++at;
        } else if (star != std::string_view::npos) {
            // The last star takes one more character and the rest is tried again. For "abb" and
            // "*b", the first "b" matches with text left over, so the star grows to "ab" and the
            // second "b" completes the match.
            next = star + 1;
            at = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty rest of the text.
    while (next < pattern.size() && pattern[next] == '*')
        ++next;
    return next == pattern.size();
}

bool BypassCovers(std::string_view entry, const UrlParts& url, std::string_view host)
{
    // An IPv6 address has no dot in its usual form either, so it is ruled out by its own flag.
    if (ascii::EqualsNoCase(entry, "<local>"))
        return !url.HostIsIpv6 && host.find('.') == std::string_view::npos;
    if (const auto separator = entry.find("://"); separator != std::string_view::npos) {
        if (!ascii::EqualsNoCase(entry.substr(0, separator), url.Scheme))
            return false;
        entry.remove_prefix(separator + 3);
    }
    const std::optional<HostPortText> hostPort = SplitHostPort(entry, BareColons::SeveralMeanIpv6);
    if (!hostPort)
        return false;
    // A missing port, an empty one and "*" all cover any port; another is compared as text with
    // the URL's.
    const std::string_view port = hostPort->Port.value_or("");
    if (!port.empty() && port != "*" && port != url.Port)
        return false;
    return MatchesPattern(host, HostPatternAscii(hostPort->Host));
}

} // namespace

ProxyChoice ChooseFromWinHttpText(const UrlParts& url, std::string_view proxyList,
                                  std::string_view bypassList, std::string_view source)
{
    ProxyChoice direct;
    direct.ChosenFrom = source;
    std::string_view host = url.Host;
    if (host.ends_with('.'))
        host.remove_suffix(1);
    // The comma separates entries here but not in the proxy list below.
    for (const std::string_view entry : Entries(bypassList, "; \t\r\n,"))
        if (BypassCovers(entry, url, host))
            return direct;

    std::optional<std::string_view> forScheme;
    std::optional<std::string_view> forAll;
    // The first entry of each kind wins. From "proxy:8080;https=secure:8443" an https URL gets
    // secure:8443 and an http URL proxy:8080.
    for (const std::string_view entry : Entries(proxyList, "; \t\r\n")) {
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (!forAll)
                forAll = entry;
        } else if (!forScheme && ascii::EqualsNoCase(entry.substr(0, equals), url.Scheme)) {
            forScheme = entry.substr(equals + 1);
        }
    }
    const std::optional<std::string_view> server = forScheme ? forScheme : forAll;
    // An entry such as "https=" makes https direct even when the list also has a general server,
    // because forScheme is set, though empty.
    if (!server || server->empty())
        return direct;
    // A server without a port has 80, WinHTTP's default. Credentials are not WinHTTP's to give: the
    // system's own logon answers a proxy that asks.
    ProxyChoice choice = ReadProxyServer(*server, source, 80);
    // With both cleared, HasCredentials() is false, which ProxyLogonExchange::Answer requires
    // before it starts a logon.
    choice.Proxy.UserName.clear();
    choice.Proxy.Password.clear();
    return choice;
}

} // namespace morvel
