#include "update/UpdateRoute.h"

#include "download/proxy/WinHttpProxyText.h"
#include "platform/HostAndPort.h"
#include "platform/Network.h"

namespace morvel {

namespace {

// For the record: "via proxy HOST:PORT from" this.
std::string_view SourceName(SystemProxySetting::Source source)
{
    switch (source) {
    case SystemProxySetting::Source::UserSettings:
        return "the user's Internet settings";
    case SystemProxySetting::Source::ConfigurationScript:
        return "the configuration script";
    case SystemProxySetting::Source::AutoDetection:
        return "the detected configuration script";
    case SystemProxySetting::Source::MachineDefault:
        return "the machine's WinHTTP setting";
    }
    return "the system's settings";
}

std::string SystemUrlText(const UrlParts& url)
{
    return url.Scheme + "://" + HostAndPort(url.Host, url.Port) + url.WireTarget();
}

} // namespace

ProxyChoice ChooseUpdateRoute(const UrlParts& url, Network& network)
{
    const EnvironmentLookup variable = [&network](std::string_view name) { return network.Variable(name); };
    if (std::optional<ProxyChoice> fromEnvironment = ProxyFromEnvironment(url, variable))
        return std::move(*fromEnvironment);
    const std::optional<SystemProxySetting> setting = network.ProxySettings().For(SystemUrlText(url));
    if (!setting)
        return ProxyChoice{};
    const std::string_view source = SourceName(setting->From);
    if (setting->Direct) {
        ProxyChoice direct;
        direct.ChosenFrom = source;
        return direct;
    }
    return ChooseFromWinHttpText(url, setting->ProxyList, setting->BypassList, source);
}

} // namespace morvel
