#include "download/RequestBuilder.h"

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

} // namespace

std::string BuildGetRequest(const UrlParts& url, const HttpRequestSettings& settings,
                            std::string_view cookies)
{
    std::string out = "GET " + url.WireTarget() + " HTTP/1.1\r\n";
    AddHeader(out, "Connection", settings.Connection);
    AddHeader(out, "Cache-control", settings.CacheControl);
    AddHeader(out, "Proxy-Connection", settings.ProxyConnection);
    AddHeader(out, "Host", url.HostHeader());
    AddHeader(out, "Accept", settings.Accept);
    // The client takes bodies as they are; it decodes no content coding.
    AddHeader(out, "Accept-Encoding", "identity");
    AddHeader(out, "User-Agent", settings.UserAgent);
    AddHeader(out, "Cookie", cookies);
    out += "\r\n";
    return out;
}

} // namespace morvel
