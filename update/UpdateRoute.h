#pragma once

#include "download/proxy/ProxyChoice.h"

namespace morvel {

class Network;

// The route of a URL for the update: the proxy the process's environment names for it
// (ProxyFromEnvironment, network's Variable) when a proxy variable applies to it or no_proxy decides it;
// otherwise what the system's own settings say (network's ProxySettings, read by ChooseFromWinHttpText),
// which on Linux is nothing: direct. Every request of the update, redirects included, takes its route
// from here.
ProxyChoice ChooseUpdateRoute(const UrlParts& url, Network& network);

} // namespace morvel
