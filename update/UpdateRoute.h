#pragma once

#include "download/HttpLimits.h"
#include "download/proxy/ProxyChoice.h"
#include "platform/SystemProxy.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace morvel {

class Network;

// What the system's own settings say for a URL as browsers give it to a configuration script: an https
// URL's scheme, host and port alone, an http URL whole (SystemProxyReader::For); the program asks the
// system, the tests a table.
using SystemProxyLookup = std::function<std::optional<SystemProxySetting>(std::string_view url)>;

// The route of url: the one the environment names (ProxyFromEnvironment) when a proxy variable applies to
// it; otherwise what the system's own settings say, each read as its source writes it: WinHTTP's lists
// (ChooseFromWinHttpText) on Windows, the proxy URL the desktop's settings give on Linux (any scheme but
// http:// refused, as a proxy variable's would be). An answer that cannot be used (SystemProxySetting::
// Unusable, or longer than any list of proxies) is refused too, never taken as direct. Direct when
// neither names a proxy.
ProxyChoice ChooseRoute(const UrlParts& url, const EnvironmentLookup& environment,
                        const SystemProxyLookup& systemSettings);

// ChooseRoute with network's Variable and ProxySettings, a reading of the system's settings given up after
// readingTimeout. Every request of the update, redirects included, takes its route from here.
ProxyChoice ChooseUpdateRoute(const UrlParts& url, Network& network,
                              std::chrono::milliseconds readingTimeout = kDefaultConnectTimeout);

} // namespace morvel
