#pragma once

#include "download/HttpRequestSettings.h"
#include "download/Url.h"

#include <optional>
#include <string>
#include <string_view>

namespace morvel {

// The part of a target a GET asks for, when not the whole: the values of Range and If-Range, "" for none.
struct PartAsked
{
    std::string_view Range;
    std::string_view IfRange;
};

// The whole GET request head for url, ready for one write: the request line, then Connection,
// Cache-control, Proxy-Connection, Host, Accept, Accept-Encoding, User-Agent, Range, If-Range and Cookie,
// each left out when its value is empty, then the empty line. Lines end in CR LF; the target goes
// percent-encoded (UrlParts::WireTarget), header values as 7-bit ASCII. A request that goes to a plain
// http proxy (toProxy given) names the whole URL in its request line, and carries toProxy, when it is not
// empty, in Proxy-Authorization (ProxyServer::Authorization). Raises HttpError when a value of part holds
// a CR, LF or NUL, which would end its header line and begin another.
std::string BuildGetRequest(const UrlParts& url, const HttpRequestSettings& settings,
                            std::string_view cookies, std::optional<std::string_view> toProxy = std::nullopt,
                            const PartAsked& part = {});

// The request that asks a proxy for a tunnel to url's host and port: "CONNECT host:port", then Host,
// User-Agent, Proxy-Connection and Proxy-Authorization as BuildGetRequest has it.
std::string BuildConnectRequest(const UrlParts& url, const HttpRequestSettings& settings,
                                std::string_view proxyAuthorization);

// "host:port" of url with its port always written, an IPv6 address in brackets: what CONNECT names.
std::string TunnelAuthority(const UrlParts& url);

} // namespace morvel
