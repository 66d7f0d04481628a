#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvel {

// What the system's own proxy settings say for one URL, as the system writes it: a proxy list such as
// "http=a:1;https=b:2" or "a:1", and a bypass list such as "<local>;*.corp". download/ reads them.
struct SystemProxySetting
{
    enum class Source {
        UserSettings,        // the proxy named in the user's Internet settings
        ConfigurationScript, // the user's configuration script (a URL), run for this URL
        AutoDetection,       // the script that automatic detection found, run for this URL
        MachineDefault,      // the machine's WinHTTP setting
    };
    Source From = Source::UserSettings;
    bool Direct = false;   // the source says to reach the URL directly
    std::string ProxyList; // when not Direct
    std::string BypassList;
};

// Reads the system's own proxy settings, one URL at a time, and keeps what a reading taught it for as long
// as it lives: automatic detection looks for a script over DHCP and DNS, which can take seconds where
// there is none, so once it has found nothing this reader does not ask it again.
class SystemProxyReader
{
  public:
    // The first of the system's settings that says how to reach url (an absolute http or https URL,
    // ASCII): the user's configuration script or automatic detection, where set and working; else the
    // proxy the user's settings name; else the machine's default. Nothing when none names a proxy, and on
    // systems without such settings. Never raises: settings that cannot be read count as not set.
    std::optional<SystemProxySetting> For(std::string_view url);

  private:
    // Where the system has detection; Linux has none, and never reads it.
    [[maybe_unused]] bool detectionFoundNothing_ = false;
};

} // namespace morvel
