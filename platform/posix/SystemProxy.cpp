#include "platform/SystemProxy.h"

#include "platform/posix/AnsweringChild.h"
#include "platform/posix/ScriptAnswerTap.h"

#include <proxy.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace morvel {

namespace {

// The variables through which libproxy would read a proxy from the environment. The caller has applied
// its own rules to them before asking the desktop, and those refuse some that libproxy takes (HTTP_PROXY,
// which a web server's CGI environment sets from a request header; http_proxy for an https URL), so
// libproxy must not see them. _PX_DEBUG_PACURL names a configuration script to libproxy.
constexpr const char* kHiddenVariables[] = {
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",        "FTP_PROXY",
    "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY",    "_PX_DEBUG_PACURL",
};

struct FactoryRelease
{
    void operator()(pxProxyFactory* factory) const { px_proxy_factory_free(factory); }
};

struct ProxiesRelease
{
    void operator()(char** proxies) const { px_proxy_factory_free_proxies(proxies); }
};

// The child's answers: a first byte that says what follows. 'P' and the proxy URL; 'D' direct, or no
// setting (libproxy says direct:// for both); 'U' and why the answer cannot be used.
constexpr char kProxy = 'P';
constexpr char kDirect = 'D';
constexpr char kUnusable = 'U';

// The longest proxy URL taken: a host name has at most 253 bytes.
constexpr std::size_t kLongestProxyUrl = 1024;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[index]) != lower(b[index]))
            return false;
    }
    return true;
}

// A script's answer for a message: printable ASCII, the rest as "?", at most 80 characters.
std::string Shown(std::string_view answer)
{
    std::string shown;
    for (const char c : answer.substr(0, 80))
        shown += c >= 0x20 && c < 0x7F ? c : '?';
    return "\"" + shown + (answer.size() > 80 ? "...\"" : "\"");
}

// A configuration script's answer as browsers read it: entries separated by ";", the first one taken.
// "DIRECT"; "PROXY host:port" (or "HTTP host:port") as an http proxy; "HTTPS", "SOCKS", "SOCKS4" and
// "SOCKS5" as proxies of their schemes, which the caller refuses by name; anything else names nothing.
std::string ReadScriptAnswer(const posix::ScriptAnswer& script)
{
    using Outcome = posix::ScriptAnswer::Outcome;
    if (script.Result == Outcome::TooLong)
        return kUnusable + std::string("the configuration script's answer is longer than ") +
               std::to_string(posix::kLongestScriptAnswer) + " bytes";
    if (script.Result == Outcome::NotText)
        return kUnusable + std::string("the configuration script's answer is not text");
    if (script.Result == Outcome::Raised)
        return kUnusable + std::string("the configuration script failed to give an answer");
    const std::string_view whole = script.Text;
    const std::string_view entry = Trimmed(whole.substr(0, whole.find(';')));
    const auto blank = std::min(entry.find_first_of(" \t"), entry.size());
    const std::string_view kind = entry.substr(0, blank);
    const std::string_view server = Trimmed(entry.substr(blank));
    if (EqualsNoCase(kind, "DIRECT") && server.empty())
        return std::string(1, kDirect);
    const char* scheme = nullptr;
    if (EqualsNoCase(kind, "PROXY") || EqualsNoCase(kind, "HTTP"))
        scheme = "http://";
    else if (EqualsNoCase(kind, "HTTPS"))
        scheme = "https://";
    else if (EqualsNoCase(kind, "SOCKS"))
        scheme = "socks://";
    else if (EqualsNoCase(kind, "SOCKS4"))
        scheme = "socks4://";
    else if (EqualsNoCase(kind, "SOCKS5"))
        scheme = "socks5://";
    if (scheme == nullptr || server.empty() || server.find_first_of(" \t") != std::string_view::npos ||
        server.size() > kLongestProxyUrl)
        return kUnusable + std::string("the configuration script answered ") + Shown(whole) +
               ", which names neither a proxy nor DIRECT";
    return kProxy + std::string(scheme) + std::string(server);
}

// In the child: libproxy, with the proxy variables gone from the child's environment, and what it answers
// for each URL: what the configuration script answered, where one ran (libproxy drops what it cannot read
// and would answer direct:// for it), else the first proxy libproxy gives. Its factory keeps what it
// learns between URLs (GNOME's settings, through a helper of its own; a script). Where libproxy raises,
// its lock may stay held: it is not asked again, and every later answer says why.
posix::AnsweringChild::State AskLibproxy()
{
    for (const char* name : kHiddenVariables)
        ::unsetenv(name);
    std::shared_ptr<pxProxyFactory> factory(px_proxy_factory_new(), FactoryRelease());
    auto failure = std::make_shared<std::string>();
    return [factory, failure](const std::string& url) -> std::string {
        if (!factory)
            return std::string(1, kDirect);
        if (!failure->empty())
            return kUnusable + *failure;
        posix::ForgetScriptAnswer();
        std::unique_ptr<char*, ProxiesRelease> proxies;
        try {
            proxies.reset(px_proxy_factory_get_proxies(factory.get(), url.c_str()));
        } catch (const std::exception&) {
            // Not left to the child's catch-all: an answer that raised reads as no setting there, which
            // goes direct.
            const posix::ScriptAnswer script = posix::LastScriptAnswer();
            *failure = script.Result == posix::ScriptAnswer::Outcome::NoScript
                           ? "libproxy failed to read them"
                           : ReadScriptAnswer(script).substr(1);
            return kUnusable + *failure;
        }
        if (const posix::ScriptAnswer script = posix::LastScriptAnswer();
            script.Result != posix::ScriptAnswer::Outcome::NoScript)
            return ReadScriptAnswer(script);
        if (!proxies || proxies.get()[0] == nullptr || std::string_view(proxies.get()[0]) == "direct://")
            return std::string(1, kDirect);
        const std::string first = proxies.get()[0];
        if (first.size() > kLongestProxyUrl)
            return kUnusable + std::string("libproxy's answer is longer than ") +
                   std::to_string(kLongestProxyUrl) + " bytes";
        return kProxy + first;
    };
}

} // namespace

struct SystemProxyReader::Helper
{
    posix::AnsweringChild Libproxy{AskLibproxy};
};

// libproxy runs in a child process: there it sees an environment without the proxy variables while this
// process keeps them, and a reading that hangs (automatic detection's name lookups, a script's server that
// never answers) ends with the child at the time-out; the child then reads nothing more.
void SystemProxyReader::Prepare()
{
    if (!helper_)
        helper_ = {new Helper, [](Helper* helper) { delete helper; }};
    helper_->Libproxy.StartNow();
}

std::optional<SystemProxySetting> SystemProxyReader::For(std::string_view url,
                                                         std::chrono::milliseconds timeout)
{
    if (!helper_)
        helper_ = {new Helper, [](Helper* helper) { delete helper; }};
    const posix::ChildAnswer answer = helper_->Libproxy.Ask(std::string(url), timeout);
    // libproxy says direct:// both when the desktop says so and when it has no setting: the two cannot be
    // told apart, and both name no proxy.
    if (answer.Result != posix::ChildAnswer::Outcome::Answered || answer.Text.empty() ||
        answer.Text.front() == kDirect)
        return std::nullopt;
    SystemProxySetting setting;
    setting.From = SystemProxySetting::Source::DesktopSettings;
    if (answer.Text.front() == kUnusable)
        setting.Unusable = answer.Text.substr(1);
    else
        setting.ProxyList = answer.Text.substr(1);
    return setting;
}

} // namespace morvel
