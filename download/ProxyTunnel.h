#pragma once

#include "download/HttpRequestSettings.h"
#include "download/ProxyChoice.h"
#include "download/ProxyLogonExchange.h"
#include "platform/Connection.h"

#include <chrono>
#include <string>
#include <string_view>

namespace morvel {

class ReadPace;
struct ResponseHead;

// Asks the proxy at the other end of connection for a tunnel to url's host and port with CONNECT, and
// reads its answer's head at pace, with the bounds of any head. A 407 that asks for Negotiate or NTLM is
// answered on the same connection with a logon startLogon begins, when the route has no credentials of
// its own (ProxyLogonExchange). Returns when the tunnel stands, having taken nothing of what comes
// through it. Raises HttpError naming shownUrl and the proxy when the proxy
// answers other than 2xx (HttpStatusError, with its code), breaks the connection, or sends anything after
// its answer before the client has spoken through the tunnel: such bytes would be taken for the server's.
void OpenTunnel(Connection& connection, const UrlParts& url, const ProxyChoice& route,
                const HttpRequestSettings& settings, ReadPace& pace, std::chrono::milliseconds writeTimeout,
                const std::string& shownUrl, const ProxyLogonStarter& startLogon);

// The failure of a request that the proxy answered with head instead of passing it on, for instance
// "cannot fetch URL: the proxy 127.0.0.1:3128 answered 407 Proxy Authentication Required to CONNECT
// host:443 (...)"; request names what was asked of it, or is empty. For a 407, logonFailure says why the
// system's logon did not answer it, where one was tried.
std::string ProxyAnswerMessage(const std::string& shownUrl, const ProxyChoice& route,
                               const ResponseHead& head, std::string_view request,
                               std::string_view logonFailure = {});

} // namespace morvel
