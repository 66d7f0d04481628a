#pragma once

#include "download/HttpRequestSettings.h"
#include "download/proxy/ProxyChoice.h"
#include "download/proxy/ProxyLogonExchange.h"
#include "platform/Connection.h"

#include <chrono>
#include <string>

namespace morvel {

class ReadPace;

// Asks the proxy at the other end of connection for a tunnel to url's host and port with CONNECT, and
// reads its answer's head at pace, with the bounds of any head. A 407 that asks for Negotiate or NTLM is
// answered on the same connection with a logon startLogon begins, when the route has no credentials of
// its own (ProxyLogonExchange). Returns when the tunnel stands, having taken nothing of what comes
// through it. Raises HttpError naming shownUrl and the proxy when the proxy answers other than 2xx
// (HttpStatusError, a ProxyRefusal), breaks the connection, or sends anything after its answer before
// the client has spoken through the tunnel: such bytes would be taken for the server's.
void OpenTunnel(Connection& connection, const UrlParts& url, const ProxyChoice& route,
                const HttpRequestSettings& settings, ReadPace& pace, std::chrono::milliseconds writeTimeout,
                const std::string& shownUrl, const ProxyLogonStarter& startLogon);

} // namespace morvel
