#include "update/UpdateRoute.h"

#include "download/AsciiText.h"
#include "download/proxy/WinHttpProxyText.h"
#include "platform/Network.h"

namespace morvel {

namespace {

// The port of a proxy URL from the desktop's settings that names none: http's own, as libproxy reads it.
constexpr int kDesktopProxyPortWhenNone = 80;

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
    case SystemProxySetting::Source::DesktopSettings:
        return "the desktop's settings";
    }
    return "the system's settings";
}

// The URL the system's settings are asked about, as browsers give it to a configuration script: for
// https the scheme, host and port alone ("https://host:8443/"), since the path and query (where tokens
// travel) go inside TLS and are no business of a script fetched from the network; for http the whole
// URL. Scheme and host in lower case, the port only where it is not the scheme's own.
std::string SystemUrlText(const UrlParts& url)
{
    const std::string scheme = ascii::Lower(url.Scheme);
    const std::string origin = scheme + "://" + ascii::Lower(url.HostHeader());
    return scheme == "https" ? origin + "/" : origin + url.WireTarget();
}

// The longest proxy list read from the system: a few proxies' addresses need far less.
constexpr std::size_t kLongestSystemAnswer = 16 * 1024;

} // namespace

ProxyChoice ChooseRoute(const UrlParts& url, const EnvironmentLookup& environment,
                        const SystemProxyLookup& systemSettings)
{
    if (std::optional<ProxyChoice> fromEnvironment = ProxyFromEnvironment(url, environment))
        return std::move(*fromEnvironment);
    const std::optional<SystemProxySetting> setting = systemSettings(SystemUrlText(url));
    if (!setting)
        return ProxyChoice{};
    const std::string_view source = SourceName(setting->From);
    if (!setting->Unusable.empty())
        return ProxyChoice::Refused(source, setting->Unusable);
    if (setting->ProxyList.size() > kLongestSystemAnswer || setting->BypassList.size() > kLongestSystemAnswer)
        return ProxyChoice::Refused(source, "its answer is longer than " +
                                                std::to_string(kLongestSystemAnswer) + " bytes");
    if (setting->Direct) {
        ProxyChoice direct;
        direct.ChosenFrom = source;
        return direct;
    }
    if (setting->From == SystemProxySetting::Source::DesktopSettings)
        return ReadProxyServer(setting->ProxyList, source, kDesktopProxyPortWhenNone);
    return ChooseFromWinHttpText(url, setting->ProxyList, setting->BypassList, source);
}

ProxyChoice ChooseUpdateRoute(const UrlParts& url, Network& network, std::chrono::milliseconds readingTimeout)
{
    return ChooseRoute(
        url, [&network](std::string_view name) { return network.Variable(name); },
        [&network, readingTimeout](std::string_view whole) {
            return network.ProxySettings().For(whole, readingTimeout);
        });
}

} // namespace morvel
