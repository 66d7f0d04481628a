#include "download/proxy/ProxyChoice.h"
#include "platform/Environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvel {
namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

EnvironmentLookup LookupIn(const Environment& environment)
{
    return [&environment](std::string_view name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end())
            return std::nullopt;
        return found->second;
    };
}

// The outcome in one line: "direct", "HOST:PORT from VARIABLE", or "refused from VARIABLE".
std::string Outcome(const ProxyChoice& choice)
{
    switch (choice.Way) {
    case ProxyChoice::Route::Direct:
        return "direct";
    case ProxyChoice::Route::ThroughProxy:
        return choice.ProxyAddress() + " from " + choice.ChosenFrom;
    case ProxyChoice::Route::Refused:
        return "refused from " + choice.ChosenFrom;
    }
    return "?";
}

// No variable that applies leaves the URL direct, as far as the environment goes.
std::string Outcome(const std::optional<ProxyChoice>& choice)
{
    return choice ? Outcome(*choice) : "direct";
}

struct Row
{
    Environment Variables;
    std::string Url;
    std::string Expected;
};

TEST(ProxyChoice, FromTheEnvironmentAsCurlReadsIt)
{
    const std::string https = "https://updates.example.com/app.exe";
    const std::string http = "http://updates.example.com/app.exe";
    const Row rows[] = {
        // Which variable names the proxy.
        {{}, https, "direct"},
        {{{"https_proxy", "http://p:3128"}}, https, "p:3128 from https_proxy"},
        {{{"HTTPS_PROXY", "http://p:3128"}}, https, "p:3128 from HTTPS_PROXY"},
        {{{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:2"}},
         https,
         "lower:1 from https_proxy"},
        {{{"http_proxy", "http://p:3128"}}, https, "direct"},
        {{{"http_proxy", "http://p:3128"}}, http, "p:3128 from http_proxy"},
        {{{"HTTP_PROXY", "http://p:3128"}}, http, "direct"},
        {{{"https_proxy", "http://p:3128"}}, http, "direct"},
        {{{"all_proxy", "http://all:1"}}, https, "all:1 from all_proxy"},
        {{{"ALL_PROXY", "http://all:1"}}, http, "all:1 from ALL_PROXY"},
        {{{"all_proxy", "http://lower:1"}, {"ALL_PROXY", "http://upper:2"}}, http, "lower:1 from all_proxy"},
        {{{"HTTP_PROXY", "http://p:1"}, {"all_proxy", "http://all:2"}}, http, "all:2 from all_proxy"},
        {{{"https_proxy", "http://p:1"}, {"all_proxy", "http://all:2"}}, https, "p:1 from https_proxy"},
        // Set to nothing counts as unset.
        {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://upper:2"}}, https, "upper:2 from HTTPS_PROXY"},
        {{{"https_proxy", ""}, {"all_proxy", "http://all:2"}}, https, "all:2 from all_proxy"},
        // The proxy URL: scheme, port, host forms.
        {{{"https_proxy", "p:3128"}}, https, "p:3128 from https_proxy"},
        {{{"https_proxy", "HTTP://p:3128/"}}, https, "p:3128 from https_proxy"},
        {{{"https_proxy", "http://p"}}, https, "p:1080 from https_proxy"},
        {{{"https_proxy", "p"}}, https, "p:1080 from https_proxy"},
        {{{"https_proxy", "http://p:"}}, https, "p:1080 from https_proxy"},
        {{{"https_proxy", "http://[::1]:3128"}}, https, "[::1]:3128 from https_proxy"},
        {{{"https_proxy", "[::1]"}}, https, "[::1]:1080 from https_proxy"},
        {{{"https_proxy", "http://127.0.0.1:8080"}}, https, "127.0.0.1:8080 from https_proxy"},
        // A named proxy that cannot be used.
        {{{"https_proxy", "https://p:3128"}}, https, "refused from https_proxy"},
        {{{"https_proxy", "socks5h://p:1080"}}, https, "refused from https_proxy"},
        {{{"all_proxy", "socks5://p"}}, http, "refused from all_proxy"},
        {{{"https_proxy", "http://p:99999"}}, https, "refused from https_proxy"},
        {{{"https_proxy", "http://p:port"}}, https, "refused from https_proxy"},
        {{{"https_proxy", "http://:3128"}}, https, "refused from https_proxy"},
        {{{"https_proxy", "http://p q:3128"}}, https, "refused from https_proxy"},
        // A bracket that never closes, or holds no IPv6 address, is no host to read a port after.
        {{{"https_proxy", "[:8040"}}, https, "refused from https_proxy"},
        {{{"https_proxy", "http://[fe80rox]:80"}}, https, "refused from https_proxy"},
        // no_proxy: "*" alone, names on a label boundary, with or without dots, case aside.
        {{{"https_proxy", "p:1"}, {"no_proxy", "*"}}, https, "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", " * "}}, https, "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "*.example.com"}}, https, "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "example.com"}}, "https://example.com/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "example.com"}}, "https://www.example.com/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", ".example.com"}}, "https://example.com/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", ".example.com"}}, "https://www.example.com/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "example.com"}},
         "https://badexample.com/",
         "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "www.example.com"}},
         "https://example.com/",
         "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "EXAMPLE.Com"}}, "https://Www.Example.COM/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "example.com."}}, "https://www.example.com/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "example.com"}}, "https://www.example.com./", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "example.com:8443"}}, "https://www.example.com/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "local, , example.com ,other"}}, https, "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "local,other"}}, https, "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "com"}}, https, "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "."}}, https, "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"NO_PROXY", "example.com"}}, https, "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "other"}, {"NO_PROXY", "example.com"}},
         https,
         "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", ""}, {"NO_PROXY", "example.com"}}, https, "direct"},
        // A name written outside ASCII, in the list or the URL, is compared in its ASCII form.
        {{{"https_proxy", "p:1"}, {"no_proxy", "b\u00FCcher.example"}},
         "https://b\u00FCcher.example/",
         "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "b\u00FCcher.example"}},
         "https://xn--bcher-kva.example/",
         "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "xn--bcher-kva.example"}},
         "https://b\u00FCcher.example/",
         "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", ".B\u00DCCHER.example"}},
         "https://dl.b\u00FCcher.example/",
         "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "b\u00FCcher\u3002example:8443"}},
         "https://b\u00FCcher.example/",
         "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "b\u00FCcher.example"}},
         "https://bucher.example/",
         "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "\U0001F600.example, b\u00FCcher\u2024example"}},
         "https://b\u00FCcher.example/",
         "p:1 from https_proxy"},
        // ...and a covered host goes direct even when the proxy could not be used.
        {{{"https_proxy", "socks5://p"}, {"no_proxy", "example.com"}}, https, "direct"},
        // IP addresses match exactly, ranges by their prefix; names are never resolved.
        {{{"https_proxy", "p:1"}, {"no_proxy", "127.0.0.1"}}, "https://127.0.0.1:8443/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "127.0.0.1:8443"}}, "https://127.0.0.1/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "127.0.0.1"}}, "https://127.0.0.10/", "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "localhost"}}, "https://127.0.0.1/", "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "127.0.0.1"}}, "https://localhost/", "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "0.0.1"}}, "https://127.0.0.1/", "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}}, "https://10.200.3.4/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}}, "https://11.0.0.1/", "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "192.168.0.0/16"}}, "https://192.168.7.7/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "192.168.1.0/23"}}, "https://192.168.0.9/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "192.168.1.0/24"}},
         "https://192.168.0.9/",
         "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "0.0.0.0/0"}}, "https://203.0.113.5/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.0/33"}}, "https://10.0.0.0/", "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.0/x"}}, "https://10.0.0.0/", "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "10.0.0.0/8"}},
         "https://ten.example/",
         "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "::1"}}, "https://[::1]:8443/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "[::1]"}}, "https://[::1]/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "[::1]:8443"}}, "https://[::1]/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "0:0:0:0:0:0:0:1"}}, "https://[::1]/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "::1"}}, "https://[::2]/", "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "fe80::/10"}}, "https://[fe80::1:2]/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "[fe80::]/10"}}, "https://[febf::1]/", "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "fe80::/10"}}, "https://[fec0::1]/", "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "::ffff:10.0.0.0/104"}},
         "https://[::ffff:10.9.9.9]/",
         "direct"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "127.0.0.1"}},
         "https://[::ffff:127.0.0.1]/",
         "p:1 from https_proxy"},
        {{{"https_proxy", "p:1"}, {"no_proxy", "::1"}}, "https://127.0.0.1/", "p:1 from https_proxy"},
    };
    for (const Row& row : rows) {
        std::string trace = row.Url;
        for (const auto& [name, value] : row.Variables)
            trace += " " + name + "=" + value;
        SCOPED_TRACE(trace);
        EXPECT_EQ(Outcome(ProxyFromEnvironment(ParseUrl(row.Url), LookupIn(row.Variables))), row.Expected);
    }
}

// A copy with administrator rights on Windows takes these variables, and only these, from the run that
// asked for it: a variable read here but missing from the list would be the system's in the copy.
TEST(ProxyChoice, ReadsOnlyTheVariablesACopyWithAdministratorRightsIsHanded)
{
    for (const char* url : {"http://example.com/", "https://example.com/"}) {
        std::vector<std::string> read;
        const EnvironmentLookup lookup = [&read](std::string_view name) -> std::optional<std::string> {
            read.emplace_back(name);
            return std::nullopt;
        };
        ProxyFromEnvironment(ParseUrl(url), lookup);
        const EnvironmentLookup allSet = [&read](std::string_view name) -> std::optional<std::string> {
            read.emplace_back(name);
            return name.starts_with("no") || name.starts_with("NO") ? "other.example" : "proxy.example:1";
        };
        ProxyFromEnvironment(ParseUrl(url), allSet);
        for (const std::string& name : read)
            EXPECT_NE(std::find(kRunEnvironmentNames.begin(), kRunEnvironmentNames.end(), name),
                      kRunEnvironmentNames.end())
                << url << " reads " << name;
    }
}

TEST(ProxyChoice, CredentialsArePercentDecoded)
{
    const Environment variables{{"https_proxy", "http://d%C3%A9v%40corp:p%3Ass%25w0rd%@proxy:3128"}};
    const ProxyChoice choice =
        ProxyFromEnvironment(ParseUrl("https://example.com/"), LookupIn(variables)).value();
    ASSERT_EQ(choice.Way, ProxyChoice::Route::ThroughProxy);
    EXPECT_EQ(choice.Proxy.UserName, "d\xC3\xA9v@corp");
    EXPECT_EQ(choice.Proxy.Password, "p:ss%w0rd%");
    EXPECT_EQ(ProxyFromEnvironment(ParseUrl("https://example.com/"), LookupIn({{"https_proxy", "proxy:1"}}))
                  ->Proxy.HasCredentials(),
              false);
}

TEST(ProxyChoice, ARefusalSaysWhyWithoutTheCredentials)
{
    const std::pair<std::string, std::string> cases[] = {
        {"socks5://user:secret@p:1080", "socks5"},
        {"http://user:secret@p:99999", "99999"},
        {"http://user:secret@:3128", "no host"},
    };
    for (const auto& [value, why] : cases) {
        SCOPED_TRACE(value);
        const ProxyChoice choice =
            ProxyFromEnvironment(ParseUrl("https://example.com/"), LookupIn({{"https_proxy", value}}))
                .value();
        ASSERT_EQ(choice.Way, ProxyChoice::Route::Refused);
        EXPECT_NE(choice.Refusal.find("https_proxy"), std::string::npos) << choice.Refusal;
        EXPECT_NE(choice.Refusal.find(why), std::string::npos) << choice.Refusal;
        EXPECT_EQ(choice.Refusal.find("secret"), std::string::npos) << choice.Refusal;
    }
}

} // namespace
} // namespace morvel
