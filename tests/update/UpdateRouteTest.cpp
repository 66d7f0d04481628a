#include "update/UpdateRoute.h"
#include "tests/support/RouteOutcome.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// The update's route of a URL: the proxy variables first, then the system's own settings, each read as its
// source writes it.
namespace morvel {
namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

// A setting of the desktop's: the proxy URL it names, or "direct".
std::optional<SystemProxySetting> Desktop(const std::string& proxy)
{
    SystemProxySetting setting;
    setting.From = SystemProxySetting::Source::DesktopSettings;
    setting.Direct = proxy == "direct";
    if (!setting.Direct)
        setting.ProxyList = proxy;
    return setting;
}

struct Route
{
    std::string Outcome;
    std::vector<std::string> SystemAskedFor; // the URLs the system's settings were asked about
};

Route RouteOf(const std::string& url, const Environment& environment,
              const std::optional<SystemProxySetting>& systemSays)
{
    Route route;
    const ProxyChoice choice = ChooseRoute(
        ParseUrl(url),
        [&environment](std::string_view name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        },
        [&route, &systemSays](std::string_view whole) {
            route.SystemAskedFor.emplace_back(whole);
            return systemSays;
        });
    route.Outcome = test::RouteOutcome(choice);
    return route;
}

TEST(UpdateRoute, AProxyVariableThatAppliesComesFirstAndTheSystemIsNotAsked)
{
    const Route route = RouteOf("https://updates.test/app.exe", {{"https_proxy", "http://10.0.0.1:3128"}},
                                Desktop("http://10.0.0.2:8080"));
    EXPECT_EQ(route.Outcome, "via proxy 10.0.0.1:3128 from https_proxy");
    EXPECT_TRUE(route.SystemAskedFor.empty());

    // A proxy variable that the rules refuse is no leave to ask the system: the GET fails.
    const Route refused = RouteOf("https://updates.test/app.exe", {{"https_proxy", "socks5://10.0.0.1:1080"}},
                                  Desktop("http://10.0.0.2:8080"));
    EXPECT_EQ(refused.Outcome, "refused: cannot use the proxy in https_proxy: the scheme socks5:// is not "
                               "supported, only http://");
    EXPECT_TRUE(refused.SystemAskedFor.empty());
}

TEST(UpdateRoute, WhenNoVariableAppliesTheDesktopsSettingsDecide)
{
    struct Row
    {
        Environment Variables;
        std::string Url;
        std::optional<SystemProxySetting> SystemSays;
        std::string Expected;
    };
    const std::string https = "https://updates.test/app.exe";
    const std::string http = "http://updates.test/app.exe";
    const Row rows[] = {
        {{}, https, Desktop("http://10.0.0.2:8080"), "via proxy 10.0.0.2:8080 from the desktop's settings"},
        {{},
         http,
         Desktop("http://proxy.corp.example"),
         "via proxy proxy.corp.example:80 from the desktop's "
         "settings"},
        {{}, https, Desktop("direct"), "direct from the desktop's settings"},
        {{}, https, std::nullopt, "direct"},
        // Variables that do not apply to the URL by the rules leave it to the desktop.
        {{{"HTTP_PROXY", "http://10.0.0.1:3128"}}, http, std::nullopt, "direct"},
        {{{"http_proxy", "http://10.0.0.1:3128"}},
         https,
         Desktop("http://10.0.0.2:8080"),
         "via proxy 10.0.0.2:8080 from the desktop's settings"},
        {{{"https_proxy", "http://10.0.0.1:3128"}},
         http,
         Desktop("http://10.0.0.2:8080"),
         "via proxy 10.0.0.2:8080 from the desktop's settings"},
        // A proxy the client cannot speak to fails the GET rather than go around it.
        {{},
         https,
         Desktop("socks://10.0.0.2:1080"),
         "refused: cannot use the proxy in the desktop's settings: the scheme socks:// is not supported, "
         "only "
         "http://"},
        {{},
         https,
         Desktop("socks5://10.0.0.2:1080"),
         "refused: cannot use the proxy in the desktop's settings: the scheme socks5:// is not supported, "
         "only http://"},
        {{},
         https,
         Desktop("https://10.0.0.2:443"),
         "refused: cannot use the proxy in the desktop's settings: the scheme https:// is not supported, "
         "only "
         "http://"},
        // Windows' sources are read in WinHTTP's words.
        {{},
         https,
         SystemProxySetting{SystemProxySetting::Source::UserSettings, false, "http=a:1;https=b:2", "*.corp",
                            ""},
         "via proxy b:2 from the user's Internet settings"},
        {{},
         "https://updates.corp/app.exe",
         SystemProxySetting{SystemProxySetting::Source::UserSettings, false, "b:2", "*.corp", ""},
         "direct from the user's Internet settings"},
    };
    for (const Row& row : rows) {
        const Route route = RouteOf(row.Url, row.Variables, row.SystemSays);
        EXPECT_EQ(route.Outcome, row.Expected) << row.Url << " with " << row.Variables.size() << " variables";
        EXPECT_EQ(route.SystemAskedFor.size(), 1u) << row.Expected;
    }
}

TEST(UpdateRoute, TheDesktopsCredentialsGoToTheProxy)
{
    SystemProxySetting withLogon = *Desktop("http://morvel:s%40cret@10.0.0.2:8080");
    const ProxyChoice choice = ChooseRoute(
        ParseUrl("https://user:pass@updates.test/app/app.2.exe?v=2#top"),
        [](std::string_view) { return std::nullopt; }, [&](std::string_view) { return withLogon; });
    EXPECT_EQ(choice.Proxy.UserName, "morvel");
    EXPECT_EQ(choice.Proxy.Password, "s@cret");
    EXPECT_EQ(choice.Description(), "via proxy 10.0.0.2:8080 from the desktop's settings");
}

// A configuration script is given what browsers give it: an https URL's scheme, host and port alone (the
// path and query, where tokens travel, go inside TLS), an http URL whole; never the user information or
// the fragment; the port only where it is not the scheme's own.
TEST(UpdateRoute, TheSystemIsAskedAboutTheUrlAsBrowsersGiveItToAScript)
{
    struct Row
    {
        std::string Url;
        std::string AskedFor;
    };
    const Row rows[] = {
        {"https://user:pass@updates.test/app/app.2.exe?token=s3cret#top", "https://updates.test/"},
        {"https://updates.test:8443/app/app.2.exe?token=s3cret", "https://updates.test:8443/"},
        {"HTTPS://Updates.TEST:443/app.2.exe", "https://updates.test/"},
        {"https://[::1]:8443/app.2.exe?x", "https://[::1]:8443/"},
        {"https://b\u00FCcher.example/app.2.exe", "https://xn--bcher-kva.example/"},
        {"http://user:pass@updates.test/app/app.2.exe?v=2#top", "http://updates.test/app/app.2.exe?v=2"},
        {"http://updates.test:80/a b.exe", "http://updates.test/a%20b.exe"},
        {"http://updates.test:8080/app.2.exe", "http://updates.test:8080/app.2.exe"},
    };
    for (const Row& row : rows) {
        const Route route = RouteOf(row.Url, {}, Desktop("direct"));
        ASSERT_EQ(route.SystemAskedFor.size(), 1u) << row.Url;
        EXPECT_EQ(route.SystemAskedFor.front(), row.AskedFor) << row.Url;
    }
}

// An answer that cannot be used fails the GET, on either system, rather than send the request past a
// proxy the network may rely on.
TEST(UpdateRoute, AnAnswerThatCannotBeUsedIsRefusedNeverTakenAsDirect)
{
    SystemProxySetting unusable = *Desktop("direct");
    unusable.Unusable =
        "the configuration script answered \"HTTPS 10.0.0.2:443\", which names neither a proxy "
        "nor DIRECT";
    EXPECT_EQ(RouteOf("https://updates.test/", {}, unusable).Outcome,
              "refused: cannot use the proxy in the desktop's settings: the configuration script answered "
              "\"HTTPS 10.0.0.2:443\", which names neither a proxy nor DIRECT");

    SystemProxySetting script{SystemProxySetting::Source::ConfigurationScript, false, "", "", ""};
    script.ProxyList = "10.0.0.2:" + std::string(20000, '8');
    EXPECT_EQ(
        RouteOf("https://updates.test/", {}, script).Outcome,
        "refused: cannot use the proxy in the configuration script: its answer is longer than 16384 bytes");
    script.ProxyList = "10.0.0.2:8080";
    script.BypassList = std::string(20000, '*');
    EXPECT_EQ(
        RouteOf("https://updates.test/", {}, script).Outcome,
        "refused: cannot use the proxy in the configuration script: its answer is longer than 16384 bytes");
    // WinHTTP's words that name no usable proxy are refused as a variable's would be.
    script.BypassList.clear();
    script.ProxyList = "https=https://10.0.0.2:443";
    EXPECT_EQ(RouteOf("https://updates.test/", {}, script).Outcome,
              "refused: cannot use the proxy in the configuration script: the scheme https:// is not "
              "supported, only http://");
}

} // namespace
} // namespace morvel
