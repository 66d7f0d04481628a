#pragma once

#include "download/ProxyChoice.h"

namespace morvel {

class SystemProxyReader;

// The route of a URL for the update run: the proxy the process's environment names for it (ChooseProxy)
// when a proxy variable applies to it or no_proxy decides it; otherwise what the system's own settings
// say (system, read by ChooseFromWinHttpText), which on Linux is nothing: direct.
ProxyChoice ChooseProxyForRun(const UrlParts& url, SystemProxyReader& system);

} // namespace morvel
