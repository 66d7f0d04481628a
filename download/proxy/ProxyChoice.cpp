/*
 * Turns proxy settings into a route: direct, through a proxy, or refused with a reason.
 * ProxyFromEnvironment picks the variable that applies to the URL, lets the no_proxy list overrule
 * it, and hands the value to ReadProxyServer, which checks the scheme, parses the address and
 * decodes the credentials. Bad settings come back as a Refused choice instead of an exception, so
 * the caller has to look at Way before it uses Proxy.
 */
#include "download/proxy/ProxyChoice.h"

#include "download/AsciiText.h"
#include "download/HostPortText.h"
#include "download/HttpError.h"
#include "download/proxy/NoProxyList.h"
#include "platform/Base64.h"
#include "platform/HostAndPort.h"

#include <initializer_list>

namespace morvel {

namespace {

// The port of a proxy that names none, as curl takes it.
constexpr int DefaultProxyPort = 1080;

struct Variable
{
    std::string Name;
    std::string Value;
};

// Names are tried in the order given, and an empty value does not stop the search: with
// https_proxy set to nothing, HTTPS_PROXY is still read.
std::optional<Variable> FirstSet(const EnvironmentLookup& environment,
                                 std::initializer_list<std::string_view> names)
{
    for (const std::string_view name : names) {
        std::optional<std::string> value = environment(name);
        if (value && !value->empty())
            return Variable{std::string(name), std::move(*value)};
    }
    return std::nullopt;
}

std::optional<Variable> ProxyVariable(const UrlParts& url, const EnvironmentLookup& environment)
{
    std::optional<Variable> named;
    if (ascii::EqualsNoCase(url.Scheme, "http"))
        named = FirstSet(environment, {"http_proxy"});
    else if (ascii::EqualsNoCase(url.Scheme, "https"))
        named = FirstSet(environment, {"https_proxy", "HTTPS_PROXY"});
    // Reached with named empty for a scheme other than http and https too, so the all_proxy pair
    // is all that applies there.
    return named ? named : FirstSet(environment, {"all_proxy", "ALL_PROXY"});
}

// "%XX" as its byte; a "%" without two hexadecimal digits stays as it is.
std::string PercentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // The length test stands before the two look-aheads, so a "%" among the last two
        // characters is copied as it is. "p%40" gives "p@", from 4 * 16 + 0 = 64. The output is
        // not scanned again, so "%2540" becomes "%40" and no more.
        if (text[index] == '%' && index + 2 < text.size() && ascii::HexDigitValue(text[index + 1]) >= 0 &&
            ascii::HexDigitValue(text[index + 2]) >= 0) {
            out += static_cast<char>(ascii::HexDigitValue(text[index + 1]) * 16 +
                                     ascii::HexDigitValue(text[index + 2]));
            index += 2;
        } else {
            out += text[index];
        }
    }
    return out;
}

// Whether the authority after "scheme://" writes a port: ParseUrl gives http's own 80 where none is.
bool WritesPort(std::string_view afterScheme)
{
    std::string_view authority = afterScheme.substr(0, afterScheme.find_first_of("/?#\\"));
    // The user name and password are cut off first, as the colon between them would otherwise be
    // taken for the start of a port. The last "@" counts, so one inside the password does no harm.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    const std::optional<HostPortText> hostPort = SplitHostPort(authority, BareColons::FirstEndsHost);
    // "proxy:" with nothing after the colon counts as writing no port.
    return hostPort && hostPort->Port && !hostPort->Port->empty();
}

} // namespace

ProxyChoice ReadProxyServer(std::string_view proxyUrl, std::string_view source, int portWhenNone)
{
    std::string_view afterScheme = proxyUrl;
    const auto separator = afterScheme.find("://");
    if (separator != std::string_view::npos &&
        afterScheme.substr(0, separator).find('/') == std::string_view::npos) {
        const std::string_view scheme = afterScheme.substr(0, separator);
        // The text before "://" is repeated in the message only when it has the form of a scheme,
        // since it could otherwise be part of the credentials, which Refusal must not show.
        if (!ascii::EqualsNoCase(scheme, "http"))
            return ProxyChoice::Refused(source, IsSchemeName(scheme)
                                                    ? "the scheme " + std::string(scheme) +
                                                          ":// is not supported, only http://"
                                                    : "what stands before \"://\" is no scheme");
        afterScheme.remove_prefix(separator + 3);
    }
    UrlParts parts;
    try {
        parts = ParseUrl("http://" + std::string(afterScheme));
    } catch (const HttpError& error) {
        return ProxyChoice::Refused(source, error.Message());
    }
    if (parts.Host.empty())
        return ProxyChoice::Refused(source, "it names no host");
    ProxyChoice choice;
    choice.Way = ProxyChoice::Route::ThroughProxy;
    choice.ChosenFrom = source;
    choice.Proxy.Host = parts.Host;
    choice.Proxy.HostIsIpv6 = parts.HostIsIpv6;
    // PortNumber() alone cannot tell "proxy:80" from "proxy". With a portWhenNone of 1080 the
    // first keeps 80 and the second gets 1080.
    choice.Proxy.Port = WritesPort(afterScheme) ? parts.PortNumber() : portWhenNone;
    // Decoding waits until the URL has been split, so that an encoded "@" or ":" in the
    // credentials is not taken for a separator.
    choice.Proxy.UserName = PercentDecoded(parts.UserName);
    choice.Proxy.Password = PercentDecoded(parts.Password);
    return choice;
}

std::string ProxyServer::Authorization(std::string_view logonToken) const
{
    // The token already begins with its scheme, as ProxyLogonExchange::Answer builds it, so it
    // goes out unchanged.
    if (!logonToken.empty())
        return std::string(logonToken);
    return HasCredentials() ? "Basic " + EncodeBase64(UserName + ":" + Password) : "";
}

std::string ProxyChoice::ProxyAddress() const
{
    return HostAndPort(Proxy.Host, Proxy.Port);
}

std::string ProxyChoice::Description() const
{
    // A refused choice gives an empty text as well; its reason is in Refusal.
    if (Way != Route::ThroughProxy)
        return "";
    return "via proxy " + ProxyAddress() + " from " + ChosenFrom;
}

ProxyChoice ProxyChoice::Refused(std::string_view source, const std::string& why)
{
    ProxyChoice choice;
    choice.Way = Route::Refused;
    choice.ChosenFrom = source;
    choice.Refusal = "cannot use the proxy in " + std::string(source) + ": " + why;
    return choice;
}

// An empty result means that no proxy variable applies, and the no_proxy list is then not read. A
// Direct choice is different: a proxy was named, and the list sent the URL past it.
std::optional<ProxyChoice> ProxyFromEnvironment(const UrlParts& url, const EnvironmentLookup& environment)
{
    const std::optional<Variable> proxy = ProxyVariable(url, environment);
    if (!proxy)
        return std::nullopt;
    // The list is read before the proxy URL: a host it covers goes direct even when the proxy is unusable.
    const std::optional<Variable> noProxy = FirstSet(environment, {"no_proxy", "NO_PROXY"});
    if (noProxy && NoProxyCovers(noProxy->Value, url)) {
        ProxyChoice direct;
        direct.ChosenFrom = noProxy->Name;
        return direct;
    }
    return ReadProxyServer(proxy->Value, proxy->Name, DefaultProxyPort);
}

} // namespace morvel
