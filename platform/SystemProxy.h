#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

// What the system's own proxy settings say for one URL, as the system writes it. download/ reads them.
struct SystemProxySetting
{
    enum class Source {
        UserSettings,        // the proxy named in the user's Internet settings
        ConfigurationScript, // the user's configuration script (a URL), run for this URL
        AutoDetection,       // the script that automatic detection found, run for this URL
        MachineDefault,      // the machine's WinHTTP setting
        DesktopSettings,     // the Linux desktop's settings (GNOME's, KDE's) and the script they name
    };
    Source From = Source::UserSettings;
    bool Direct = false; // the source says to reach the URL directly
    // When not Direct. From Windows' sources, WinHTTP's proxy list ("http=a:1;https=b:2" or "a:1") and
    // bypass list ("<local>;*.corp"). From the desktop's settings, the proxy they name for this URL as a
    // URL ("http://a:1", "socks5://b:2", with credentials where they hold some), their bypass list already
    // applied: BypassList is empty.
    std::string ProxyList;
    std::string BypassList;
    // Why the answer cannot be used, when it cannot: a configuration script's answer that names neither a
    // proxy nor DIRECT ("HTTPS host:port", a malformed or over-long one), or one the system's reader
    // failed on. The request then fails rather than go direct past a proxy the network may rely on.
    std::string Unusable;
};

// Reads the system's own proxy settings, one URL at a time, and keeps what a reading taught it for as long
// as it lives: automatic detection looks for a script over DHCP and DNS, which can take seconds where
// there is none, so once it has found nothing (Windows), or a reading has run out of time (Linux), this
// reader does not ask it again. One caller at a time.
class SystemProxyReader
{
  public:
    // The first of the system's settings that says how to reach url (an absolute http or https URL,
    // ASCII). On Windows: the user's configuration script or automatic detection, where set and working;
    // else the proxy the user's settings name; else the machine's default. On Linux: the desktop's
    // settings as libproxy reads them, with no proxy variable in its view (the caller has read those
    // already), given up after timeout. Nothing when none names a proxy. Never raises: settings that
    // cannot be read, or not in time, count as not set.
    std::optional<SystemProxySetting> For(std::string_view url, std::chrono::milliseconds timeout);
    // Makes the helper that reads the settings now, where the system reads them through one, rather than
    // at the first reading. On Linux that helper is a forked child, and a fork is safe only while the
    // process has a single thread: the launcher calls this before its window starts any.
    void Prepare();

  private:
    // Where the system has detection: once it found nothing, it is not asked again.
    [[maybe_unused]] bool detectionFoundNothing_ = false;
    // Where the settings are read by a helper that lives as long as the reader (Linux: a child process
    // that keeps libproxy's state between URLs), the system's own; made at the first reading.
    struct Helper;
    std::unique_ptr<Helper, void (*)(Helper*)> helper_{nullptr, nullptr};
};

} // namespace morvel
