/*
 * Writes the text of GET and CONNECT request heads. Both builders start with the request line,
 * append headers through AddHeader, which drops those with an empty value, and close with an empty
 * line. The result is returned as one string; nothing is sent here.
 */
#include "download/RequestBuilder.h"

#include "download/AsciiText.h"
#include "download/HttpError.h"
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

// A value that comes from elsewhere (a server's ETag or Last-Modified) must stay one header's value.
void RefuseLineBreaks(const UrlParts& url, std::string_view name, std::string_view value)
{
    // The length of 3 is given because a plain literal would end at the NUL and leave it out of
    // the search.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw HttpError("cannot fetch " + url.Shown() + ": its " + std::string(name) +
                        " value holds a CR, LF or NUL, which would end its header");
}

} // namespace

std::string TunnelAuthority(const UrlParts& url)
{
    return HostAndPort(url.Host, url.PortNumber());
}

std::string BuildGetRequest(const UrlParts& url, const HttpRequestSettings& settings,
                            std::string_view cookies, std::optional<std::string_view> toProxy,
                            const PartAsked& part)
{
    // Checked first, so a bad value raises before any of the request is put together.
    RefuseLineBreaks(url, "Range", part.Range);
    RefuseLineBreaks(url, "If-Range", part.IfRange);
    // Given but empty, toProxy still puts the scheme and host in the request line; only its header
    // is left out below.
    const std::string target =
        !toProxy ? url.WireTarget()
                 : ascii::Lower(url.Scheme) + "://" + ToWireText(url.HostHeader()) + url.WireTarget();
    std::string out = "GET " + target + " HTTP/1.1\r\n";
    AddHeader(out, "Connection", settings.Connection);
    AddHeader(out, "Cache-control", settings.CacheControl);
    AddHeader(out, "Proxy-Connection", settings.ProxyConnection);
    if (toProxy)
        AddHeader(out, "Proxy-Authorization", *toProxy);
    AddHeader(out, "Host", url.HostHeader());
    AddHeader(out, "Accept", settings.Accept);
    // The client takes bodies as they are; it decodes no content coding.
    AddHeader(out, "Accept-Encoding", "identity");
    AddHeader(out, "User-Agent", settings.UserAgent);
    AddHeader(out, "Range", part.Range);
    AddHeader(out, "If-Range", part.IfRange);
    AddHeader(out, "Cookie", cookies);
    out += "\r\n";
    return out;
}

std::string BuildConnectRequest(const UrlParts& url, const HttpRequestSettings& settings,
                                std::string_view proxyAuthorization)
{
    // The port is written even when it is the scheme's default, so an https URL without one names
    // host:443.
    const std::string authority = ToWireText(TunnelAuthority(url));
    std::string out = "CONNECT " + authority + " HTTP/1.1\r\n";
    AddHeader(out, "Host", authority);
    AddHeader(out, "User-Agent", settings.UserAgent);
    AddHeader(out, "Proxy-Connection", settings.ProxyConnection);
    AddHeader(out, "Proxy-Authorization", proxyAuthorization);
    out += "\r\n";
    return out;
}

} // namespace morvel
