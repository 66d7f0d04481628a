#include "platform/SystemProxy.h"

#include "platform/posix/AnsweringChild.h"

#include <proxy.h>

#include <cstdlib>
#include <memory>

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

// In the child: libproxy, with the proxy variables gone from the child's environment, and what it answers
// for each URL: the first proxy it gives ("direct://" among them), or nothing when it has no answer. Its
// factory keeps what it learns between URLs (GNOME's settings, through a helper of its own; a script).
posix::AnsweringChild::State AskLibproxy()
{
    for (const char* name : kHiddenVariables)
        ::unsetenv(name);
    std::shared_ptr<pxProxyFactory> factory(px_proxy_factory_new(), FactoryRelease());
    return [factory](const std::string& url) -> std::string {
        if (!factory)
            return "";
        const std::unique_ptr<char*, ProxiesRelease> proxies(
            px_proxy_factory_get_proxies(factory.get(), url.c_str()));
        return proxies && proxies.get()[0] != nullptr ? std::string(proxies.get()[0]) : std::string();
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
        answer.Text == "direct://")
        return std::nullopt;
    SystemProxySetting setting;
    setting.From = SystemProxySetting::Source::DesktopSettings;
    setting.ProxyList = answer.Text;
    return setting;
}

} // namespace morvel
