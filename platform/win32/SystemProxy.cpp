#include "platform/SystemProxy.h"

#include "platform/win32/SystemText.h"

#include <windows.h>
#include <winhttp.h>

namespace morvel {

namespace {

// A string WinHTTP allocated for the caller, freed with GlobalFree as it asks.
class WinHttpText
{
  public:
    explicit WinHttpText(LPWSTR text) : text_(text) {}
    ~WinHttpText()
    {
        if (text_ != nullptr)
            GlobalFree(text_);
    }
    WinHttpText(const WinHttpText&) = delete;
    WinHttpText& operator=(const WinHttpText&) = delete;

    bool Empty() const { return text_ == nullptr || *text_ == L'\0'; }
    LPCWSTR Get() const { return text_; }
    std::string Narrow() const { return text_ == nullptr ? std::string() : win32::Narrow(text_); }

  private:
    LPWSTR text_;
};

class WinHttpSession
{
  public:
    WinHttpSession()
        : handle_(WinHttpOpen(L"MorvelT_actual", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0))
    {
    }
    ~WinHttpSession()
    {
        if (handle_ != nullptr)
            WinHttpCloseHandle(handle_);
    }
    WinHttpSession(const WinHttpSession&) = delete;
    WinHttpSession& operator=(const WinHttpSession&) = delete;

    HINTERNET Get() const { return handle_; }

  private:
    HINTERNET handle_;
};

SystemProxySetting NamedProxy(SystemProxySetting::Source from, const WinHttpText& proxy,
                              const WinHttpText& bypass)
{
    SystemProxySetting setting;
    setting.From = from;
    setting.ProxyList = proxy.Narrow();
    setting.BypassList = bypass.Narrow();
    return setting;
}

// What a configuration script, the one at scriptUrl or the one detection finds, says for url; nothing
// when there is no script or it cannot be fetched or run, and then, for detection, detectionFoundNothing
// is set.
std::optional<SystemProxySetting> FromScript(const std::wstring& url, LPCWSTR scriptUrl,
                                             bool& detectionFoundNothing)
{
    const WinHttpSession session;
    if (session.Get() == nullptr)
        return std::nullopt;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (scriptUrl != nullptr) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = scriptUrl;
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    // A script on a server that asks for a logon gets the signed-in user's, as other programs give it.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetProxyForUrl(session.Get(), url.c_str(), &options, &info)) {
        if (scriptUrl == nullptr)
            detectionFoundNothing = true;
        return std::nullopt;
    }
    const WinHttpText proxy(info.lpszProxy);
    const WinHttpText bypass(info.lpszProxyBypass);
    SystemProxySetting setting;
    setting.From = scriptUrl != nullptr ? SystemProxySetting::Source::ConfigurationScript
                                        : SystemProxySetting::Source::AutoDetection;
    setting.Direct = info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxy.Empty();
    setting.ProxyList = proxy.Narrow();
    setting.BypassList = bypass.Narrow();
    return setting;
}

std::optional<SystemProxySetting> FromUserSettings(const std::wstring& url, bool& detectionFoundNothing)
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return std::nullopt;
    const WinHttpText scriptUrl(config.lpszAutoConfigUrl);
    const WinHttpText proxy(config.lpszProxy);
    const WinHttpText bypass(config.lpszProxyBypass);
    // As other programs do: detection first, then the script named, then the proxy named.
    if (config.fAutoDetect && !detectionFoundNothing)
        if (auto fromScript = FromScript(url, nullptr, detectionFoundNothing))
            return fromScript;
    if (!scriptUrl.Empty())
        if (auto fromScript = FromScript(url, scriptUrl.Get(), detectionFoundNothing))
            return fromScript;
    if (proxy.Empty())
        return std::nullopt;
    return NamedProxy(SystemProxySetting::Source::UserSettings, proxy, bypass);
}

std::optional<SystemProxySetting> FromMachineDefault()
{
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetDefaultProxyConfiguration(&info))
        return std::nullopt;
    const WinHttpText proxy(info.lpszProxy);
    const WinHttpText bypass(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxy.Empty())
        return std::nullopt;
    return NamedProxy(SystemProxySetting::Source::MachineDefault, proxy, bypass);
}

} // namespace

// WinHTTP reads the settings in this process: there is no helper to make.
void SystemProxyReader::Prepare() {}

// WinHTTP bounds its own reading of a script with time-outs of its own.
std::optional<SystemProxySetting> SystemProxyReader::For(std::string_view url, std::chrono::milliseconds)
{
    const std::wstring wideUrl = win32::Widen(url);
    if (auto fromUser = FromUserSettings(wideUrl, detectionFoundNothing_))
        return fromUser;
    return FromMachineDefault();
}

} // namespace morvel
