#include "download/RequestBuilder.h"

#include "download/AsciiText.h"
#include "platform/Base64.h"
#include "platform/HostAndPort.h"

namespace morvel {

namespace {

void AddHeader(std::string& out, std::string_view name, std::string_view value)
{
    if (value.empty())
        return;
    out += name;
    out += ": ";
    out += ToWireText(value);
    out += "\r\n";
}

// The credentials go as they were decoded from the proxy URL, bytes and all: base64 carries any byte.
void AddProxyCredentials(std::string& out, const ProxyServer& proxy, std::string_view authorization)
{
    if (!authorization.empty())
        AddHeader(out, "Proxy-Authorization", authorization);
    else if (proxy.HasCredentials())
        AddHeader(out, "Proxy-Authorization", "Basic " + EncodeBase64(proxy.UserName + ":" + proxy.Password));
}

} // namespace

std::string TunnelAuthority(const UrlParts& url)
{
    return HostAndPort(url.Host, url.PortNumber());
}

std::string BuildGetRequest(const UrlParts& url, const HttpRequestSettings& settings,
                            std::string_view cookies, const ProxyServer* proxy,
                            std::string_view proxyAuthorization)
{
    const std::string target =
        proxy == nullptr ? url.WireTarget()
                         : ascii::Lower(url.Scheme) + "://" + ToWireText(url.HostHeader()) + url.WireTarget();
    std::string out = "GET " + target + " HTTP/1.1\r\n";
    AddHeader(out, "Connection", settings.Connection);
    AddHeader(out, "Cache-control", settings.CacheControl);
    AddHeader(out, "Proxy-Connection", settings.ProxyConnection);
    if (proxy != nullptr)
        AddProxyCredentials(out, *proxy, proxyAuthorization);
    AddHeader(out, "Host", url.HostHeader());
    AddHeader(out, "Accept", settings.Accept);
    // The client takes bodies as they are; it decodes no content coding.
    AddHeader(out, "Accept-Encoding", "identity");
    AddHeader(out, "User-Agent", settings.UserAgent);
    AddHeader(out, "Cookie", cookies);
    out += "\r\n";
    return out;
}

std::string BuildConnectRequest(const UrlParts& url, const HttpRequestSettings& settings,
                                const ProxyServer& proxy, std::string_view proxyAuthorization)
{
    const std::string authority = ToWireText(TunnelAuthority(url));
    std::string out = "CONNECT " + authority + " HTTP/1.1\r\n";
    AddHeader(out, "Host", authority);
    AddHeader(out, "User-Agent", settings.UserAgent);
    AddHeader(out, "Proxy-Connection", settings.ProxyConnection);
    AddProxyCredentials(out, proxy, proxyAuthorization);
    out += "\r\n";
    return out;
}

} // namespace morvel
