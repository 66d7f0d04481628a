#pragma once

#include "download/HttpError.h"
#include "download/ResponseHead.h"
#include "download/proxy/ProxyChoice.h"
#include "download/proxy/ProxyLogonExchange.h"

#include <functional>
#include <string>
#include <string_view>

namespace morvel {

// The head a proxy answered the last leg of a request with, and why the logon did not answer it, where
// one was tried.
struct ProxyAnswer
{
    ResponseHead Head;
    std::string LogonFailure;
};

// Sends a request that the proxy of route answers itself, leg by leg on one connection: ask sends it with
// the Proxy-Authorization given (empty at first, for the proxy URL's own credentials) and returns the head
// of the answer. While that is a 407 the logon startLogon begins can answer (ProxyLogonExchange),
// passOver takes its body off the connection, returning "" when the next leg can go on it or else why
// not, and the request goes again. Raises ProxyRefusalError when a leg cannot.
ProxyAnswer AskWithProxyLogon(const ProxyChoice& route, const ProxyLogonStarter& startLogon,
                              const std::string& shownUrl, std::string_view request,
                              const std::function<ResponseHead(const std::string& authorization)>& ask,
                              const std::function<std::string(const ResponseHead& refusal)>& passOver);

// The failure of a request that the proxy answered with head instead of passing it on, for instance
// "cannot fetch URL: the proxy 127.0.0.1:3128 answered 407 Proxy Authentication Required to CONNECT
// host:443 (...)"; request names what was asked of it, or is empty. For a 407, logonFailure says why the
// system's logon did not answer it, where one was tried. A proxy's refusal (ProxyRefusal), with the
// code of head and the wait its Retry-After asks for.
HttpStatusError ProxyRefusalError(const std::string& shownUrl, const ProxyChoice& route,
                                  const ResponseHead& head, std::string_view request,
                                  std::string_view logonFailure = {});

} // namespace morvel
