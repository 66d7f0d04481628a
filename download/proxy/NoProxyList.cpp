/*
 * Decides whether a no_proxy list sends a URL past the proxy. NoProxyCovers cuts the list at
 * commas, SplitItem parts each piece into address and prefix length, and the kind of host in the
 * URL picks the test: CoversAddress for an IP address, CoversName for a name. An item that fails
 * its test does not end the search, which goes on to the next item until one matches.
 */
#include "download/proxy/NoProxyList.h"

#include "download/AsciiText.h"
#include "download/HostPortText.h"
#include "download/proxy/HostPatternAscii.h"
#include "platform/IpAddressText.h"

#include <charconv>
#include <optional>

namespace morvel {

namespace {

// One item of the list: the address or name, and the prefix length after "/" when one is written.
struct Item
{
    std::string_view Address;
    std::optional<std::string_view> Bits;
};

Item SplitItem(std::string_view text)
{
    const std::optional<HostPortText> hostPort = SplitHostPort(text, BareColons::SeveralMeanIpv6);
    if (!hostPort)
        return {};
    std::string_view address = hostPort->Host;
    std::string_view rest = hostPort->Rest;
    Item item;
    if (const auto slash = address.find('/'); slash != std::string_view::npos) {
        item.Bits = address.substr(slash + 1);
        address = address.substr(0, slash);
    } else if (rest.starts_with('/')) {
        // What follows a bracketed address: a rest of "/64:443" gives Bits "64".
        rest.remove_prefix(1);
        item.Bits = rest.substr(0, rest.find(':'));
    }
    item.Address = address;
    return item;
}

bool CoversAddress(const IpAddress& host, const Item& item)
{
    const auto network = host.Size == 4 ? ParseIpv4(item.Address) : ParseIpv6(item.Address);
    if (!network)
        return false;
    // With no prefix length the whole address has to agree, which is 4 * 8 = 32 bits for IPv4.
    unsigned bits = static_cast<unsigned>(host.Size) * 8;
    if (item.Bits) {
        const auto [end, error] =
            std::from_chars(item.Bits->data(), item.Bits->data() + item.Bits->size(), bits);
        // from_chars stops at the first character that is no digit, so "8x" fails because end
        // falls short of the text's end; a number too large for bits sets error.
        if (item.Bits->empty() || error != std::errc() || end != item.Bits->data() + item.Bits->size())
            return false;
    }
    return host.InRange(*network, static_cast<int>(bits));
}

std::string_view WithoutEndDots(std::string_view name)
{
    if (name.ends_with('.'))
        name.remove_suffix(1);
    if (name.starts_with('.'))
        name.remove_prefix(1);
    return name;
}

bool CoversName(std::string_view host, const Item& item)
{
    const std::string asciiName = HostPatternAscii(WithoutEndDots(item.Address));
    const std::string_view name = asciiName;
    if (item.Bits || name.empty())
        return false;
    if (ascii::EqualsNoCase(host, name))
        return true;
    return host.size() > name.size() && host[host.size() - name.size() - 1] == '.' &&
           ascii::EqualsNoCase(host.substr(host.size() - name.size()), name);
}

} // namespace

bool NoProxyCovers(std::string_view list, const UrlParts& url)
{
    if (ascii::Trim(list) == "*")
        return true;
    const std::optional<IpAddress> hostAddress = url.HostIsIpv6 ? ParseIpv6(url.Host) : ParseIpv4(url.Host);
    std::string_view host = url.Host;
    if (host.ends_with('.'))
        host.remove_suffix(1);
    while (!list.empty()) {
        const auto comma = list.find(',');
        const Item item = SplitItem(ascii::Trim(list.substr(0, comma)));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (hostAddress ? CoversAddress(*hostAddress, item) : CoversName(host, item))
            return true;
    }
    return false;
}

} // namespace morvel
