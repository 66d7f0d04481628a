#pragma once

#include "download/HttpRequestSettings.h"
#include "download/proxy/ProxyChoice.h"
#include "download/proxy/ProxyLogonExchange.h"
#include "platform/Connection.h"

#include <chrono>
#include <memory>
#include <string>

namespace morvel {

class Network;
class ReadPace;
struct UrlParts;

// OpenConnection over network through the proxy route names: plain TCP to the proxy for http, which then
// takes each request whole; for https a tunnel through it (OpenTunnel, its answer read at pace) and TLS with
// the server of the URL, never the proxy, verified; a logon startLogon begins answers a proxy that asks for
// one. Raises as OpenConnection and OpenTunnel do.
std::unique_ptr<Connection>
OpenConnectionThroughProxy(Network& network, const UrlParts& url, const ProxyChoice& route,
                           const HttpRequestSettings& settings, std::chrono::milliseconds timeout,
                           ReadPace& pace, const std::string& shownUrl, const ProxyLogonStarter& startLogon);

} // namespace morvel
