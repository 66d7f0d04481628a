#pragma once

#include "download/Url.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

// The value of an environment variable by its name; nothing when it is not set. The program passes the
// real environment, the tests a table.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// An http proxy as a proxy variable names it.
struct ProxyServer
{
    std::string Host; // without the brackets of an IPv6 address
    bool HostIsIpv6 = false;
    int Port = 0;
    std::string UserName; // percent-decoded
    std::string Password; // percent-decoded
    bool HasCredentials() const { return !UserName.empty() || !Password.empty(); }
    // What a request to this proxy carries in Proxy-Authorization: the token of a logon under way, else
    // the credentials as Basic, else nothing. The credentials go as they were decoded from the proxy URL,
    // bytes and all: base64 carries any byte.
    std::string Authorization(std::string_view logonToken) const;
};

// How a URL is to be reached: directly, through a proxy, or not at all, because the proxy the
// environment names cannot be used; going direct then would bypass a proxy the user relies on.
struct ProxyChoice
{
    enum class Route {
        Direct,
        ThroughProxy,
        Refused,
    };
    Route Way = Route::Direct;
    ProxyServer Proxy; // for ThroughProxy
    // Where the choice was made: the variable that named the proxy, for ThroughProxy and Refused; for
    // Direct, the list that sent the URL past a proxy, or nothing when no proxy is named for it.
    std::string ChosenFrom;
    std::string Refusal; // for Refused: why, naming the variable, never the credentials

    // "HOST:PORT" of the proxy, an IPv6 address in brackets.
    std::string ProxyAddress() const;
    // For the record: "via proxy HOST:PORT from VARIABLE", or nothing for a direct choice. Never the
    // credentials.
    std::string Description() const;

    // The refusal of the proxy that source names, for the reason why.
    static ProxyChoice Refused(std::string_view source, const std::string& why);
};

// The proxy that proxyUrl ("[http://][user:password@]host[:port]", percent-encoded) names, chosen from
// source, with port portWhenNone where none is written; refused, naming source, for another scheme than
// http or an address that cannot be read.
ProxyChoice ReadProxyServer(std::string_view proxyUrl, std::string_view source, int portWhenNone);

// The route for each request's URL; the client asks it again for every redirect target.
using ProxyLookup = std::function<ProxyChoice(const UrlParts& url)>;

// The route for url that the environment names, as curl reads it. For http only "http_proxy" (the upper-case
// name is ignored: a web server's CGI environment sets HTTP_PROXY from a request header); for https
// "https_proxy", then "HTTPS_PROXY"; then "all_proxy", then "ALL_PROXY". A variable set to nothing
// counts as unset. "no_proxy", else "NO_PROXY", lists the hosts reached directly (NoProxyCovers). The
// proxy URL may leave out its scheme, which is then http; any other scheme than http is refused. A port
// left out is 1080. Nothing when no variable applies to url, which leaves the choice to others.
std::optional<ProxyChoice> ProxyFromEnvironment(const UrlParts& url, const EnvironmentLookup& environment);

} // namespace morvel
