#pragma once

#include "download/HttpRequestSettings.h"
#include "download/proxy/ProxyChoice.h"
#include "download/proxy/ProxyLogonExchange.h"
#include "platform/Connection.h"

#include <chrono>
#include <memory>
#include <string>

namespace morvel {

class ReadPace;
struct UrlParts;

// Connects to the URL's host and port: TLS with the server verified for https, plain TCP for every other
// scheme. Connecting takes at most timeout, all the host's addresses together; the TLS handshake then
// takes at most timeout of its own. Raises HttpError, or HttpTimeoutError, with a message that names the
// server and the reason.
std::unique_ptr<Connection> OpenConnection(const UrlParts& url, std::chrono::milliseconds timeout);

// The same through the proxy route names: plain TCP to the proxy for http, which then takes each request
// whole; for https a tunnel through it (OpenTunnel, its answer read at pace) and TLS with the server of
// the URL, never the proxy, verified; a logon startLogon begins answers a proxy that asks for one. Raises
// as OpenConnection and OpenTunnel do.
std::unique_ptr<Connection> OpenConnectionThroughProxy(const UrlParts& url, const ProxyChoice& route,
                                                       const HttpRequestSettings& settings,
                                                       std::chrono::milliseconds timeout, ReadPace& pace,
                                                       const std::string& shownUrl,
                                                       const ProxyLogonStarter& startLogon);

// The name of host that TLS sends as SNI and checks the certificate against: without one trailing dot.
std::string CertificateName(const std::string& host);

} // namespace morvel
