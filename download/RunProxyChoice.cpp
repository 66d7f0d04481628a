/*
 * Settles a run's route in two steps, asking the system's settings only when the environment
 * leaves the URL undecided, and names the source of a system answer.
 */
#include "download/RunProxyChoice.h"

#include "download/WinHttpProxyText.h"
#include "platform/Environment.h"
#include "platform/SystemProxy.h"

namespace morvel {

namespace {

// For the record: "via proxy HOST:PORT from" this.
std::string_view SourceName(SystemProxySetting::Source source)
{
    // Each name is a literal, so the view returned stays valid after setting is gone.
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
    // Host is kept without brackets; bare, the colons of "::1" would run into the port's.
    const std::string host = url.HostIsIpv6 ? "[" + url.Host + "]" : url.Host;
    return url.Scheme + "://" + host + ":" + url.Port + url.WireTarget();
}

} // namespace

ProxyChoice ChooseProxyForRun(const UrlParts& url, SystemProxyReader& system)
{
    ProxyChoice fromEnvironment = ChooseProxy(url, EnvironmentVariable);
    // Direct with a source named is a decision and stands; only Direct without one falls through.
    if (fromEnvironment.Way != ProxyChoice::Route::Direct || !fromEnvironment.ChosenFrom.empty())
        return fromEnvironment;
    const std::optional<SystemProxySetting> setting = system.For(SystemUrlText(url));
    if (!setting)
        return fromEnvironment;
    const std::string_view source = SourceName(setting->From);
    if (setting->Direct) {
        ProxyChoice direct;
        direct.ChosenFrom = source;
        return direct;
    }
    return ChooseFromWinHttpText(url, setting->ProxyList, setting->BypassList, source);
}

} // namespace morvel
