#pragma once

#include "download/ProxyChoice.h"

namespace morvel {

// The route of a URL for the update run: the proxy the process's environment names for it
// (ChooseProxy).
ProxyChoice ChooseProxyForRun(const UrlParts& url);

} // namespace morvel
