#include "download/proxy/WinHttpProxyText.h"

#include <gtest/gtest.h>

#include <string>

namespace morvel {
namespace {

// The outcome in one line: "direct", "HOST:PORT", or "refused: WHY".
std::string Outcome(const ProxyChoice& choice)
{
    switch (choice.Way) {
    case ProxyChoice::Route::Direct:
        return "direct";
    case ProxyChoice::Route::ThroughProxy:
        return choice.ProxyAddress();
    case ProxyChoice::Route::Refused:
        return "refused: " + choice.Refusal;
    }
    return "?";
}

struct Row
{
    std::string ProxyList;
    std::string BypassList;
    std::string Url;
    std::string Expected;
};

TEST(WinHttpProxyText, ChoosesTheProxyForTheUrlsScheme)
{
    const std::string https = "https://updates.example.com/app.exe";
    const std::string http = "http://updates.example.com/app.exe";
    const Row rows[] = {
        // One proxy for every scheme; a port left out is 80.
        {"a:1", "", https, "a:1"},
        {"a:1", "", http, "a:1"},
        {"a", "", https, "a:80"},
        {"http://a:1", "", https, "a:1"},
        {"HTTP://a:1/", "", https, "a:1"},
        {"  a:1  ", "", https, "a:1"},
        {"[::1]:3128", "", https, "[::1]:3128"},
        {"10.0.0.1:8080", "", https, "10.0.0.1:8080"},
        // One per scheme, in any order, separated by ";" or blanks; the URL's own scheme first, then an
        // entry for every scheme, else direct.
        {"http=a:1;https=b:2", "", https, "b:2"},
        {"http=a:1;https=b:2", "", http, "a:1"},
        {"https=b:2 http=a:1", "", http, "a:1"},
        {"HTTPS=b:2;;http=a:1;", "", https, "b:2"},
        {"http=a:1", "", https, "direct"},
        {"ftp=f:21;socks=s:1080", "", https, "direct"},
        {"socks=s:1080;c:3", "", https, "c:3"},
        {"c:3;https=b:2", "", https, "b:2"},
        {"https=http://b:2", "", https, "b:2"},
        {"a:1;b:2", "", https, "a:1"},
        {"", "", https, "direct"},
        {";", "", https, "direct"},
        {"https=", "", https, "direct"},
        // A proxy that cannot be used is refused rather than bypassed.
        {"https=https://b:2", "", https,
         "refused: cannot use the proxy in SOURCE: the scheme https:// is not supported, only http://"},
        {"socks5://s:1080", "", https,
         "refused: cannot use the proxy in SOURCE: the scheme socks5:// is not supported, only http://"},
        {"https=b:99999", "", https,
         "refused: cannot use the proxy in SOURCE: cannot fetch http://b:99999: 99999 is not a port"},
        {"https=:2", "", https, "refused: cannot use the proxy in SOURCE: it names no host"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Url + " proxy \"" + row.ProxyList + "\"");
        EXPECT_EQ(Outcome(ChooseFromWinHttpText(ParseUrl(row.Url), row.ProxyList, row.BypassList, "SOURCE")),
                  row.Expected);
    }
}

TEST(WinHttpProxyText, TheBypassListSendsHostsDirect)
{
    const Row rows[] = {
        // <local>: a name without a dot, never an address.
        {"p:1", "<local>", "https://intranet/app.exe", "direct"},
        {"p:1", "<LOCAL>", "https://intranet./app.exe", "direct"},
        {"p:1", "<local>", "https://intranet.corp/app.exe", "p:1"},
        {"p:1", "<local>", "https://[::1]/app.exe", "p:1"},
        // Exact names, case aside; wildcards anywhere.
        {"p:1", "updates.example.com", "https://UPDATES.Example.com/", "direct"},
        {"p:1", "example.com", "https://updates.example.com/", "p:1"},
        {"p:1", "*.corp", "https://updates.eu.corp/", "direct"},
        {"p:1", "*.corp", "https://corp/", "p:1"},
        {"p:1", "*.corp", "https://badcorp/", "p:1"},
        {"p:1", "*corp", "https://badcorp/", "direct"},
        {"p:1", "10.*", "https://10.1.2.3/", "direct"},
        {"p:1", "10.*", "https://110.1.2.3/", "p:1"},
        {"p:1", "192.168.*.1", "https://192.168.7.1:8443/", "direct"},
        {"p:1", "*", "https://anything.example/", "direct"},
        {"p:1", "up*s.corp", "https://updates.corp/", "direct"},
        {"p:1", "*.eu.*", "https://www.eu.corp/", "direct"},
        {"p:1", "*.*.corp", "https://eu.corp/", "p:1"},
        {"p:1", "*a*a*b", "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/", "p:1"},
        // Lists of several, separated by ";", "," or blanks, as the settings dialog and netsh write them.
        {"p:1", "<local>;*.corp;10.*", "https://10.0.0.5/", "direct"},
        {"p:1", "<local>;*.corp;10.*", "https://updates.corp/", "direct"},
        {"p:1", "<local>;*.corp;10.*", "https://intranet/", "direct"},
        {"p:1", "<local>;*.corp;10.*", "https://updates.example.com/", "p:1"},
        {"p:1", "*.corp 10.*", "https://10.0.0.5/", "direct"},
        {"p:1", "*.corp, 10.*", "https://10.0.0.5/", "direct"},
        {"p:1", ";;", "https://updates.example.com/", "p:1"},
        // A scheme and a port narrow an entry.
        {"p:1", "http://*.corp", "http://updates.corp/", "direct"},
        {"p:1", "http://*.corp", "https://updates.corp/", "p:1"},
        {"p:1", "updates.corp:8443", "https://updates.corp:8443/", "direct"},
        {"p:1", "updates.corp:8443", "https://updates.corp/", "p:1"},
        {"p:1", "updates.corp:*", "https://updates.corp:9/", "direct"},
        {"p:1", "https://updates.corp:443", "https://updates.corp/", "direct"},
        // IPv6 addresses, with or without brackets.
        {"p:1", "[::1]", "https://[::1]:8443/", "direct"},
        {"p:1", "::1", "https://[::1]/", "direct"},
        {"p:1", "[fe80::*]", "https://[fe80::2]/", "direct"},
        {"p:1", "[::1]:8443", "https://[::1]/", "p:1"},
        // A name written outside ASCII, in the list or the URL, is compared in its ASCII form.
        {"p:1", "b\u00FCcher.example", "https://xn--bcher-kva.example/", "direct"},
        {"p:1", "*.B\u00DCCHER.example", "https://dl.b\u00FCcher.example/", "direct"},
        {"p:1", "<local>;b\u00FCcher.example:8443", "https://b\u00FCcher.example:8443/", "direct"},
        {"p:1", "xn--bcher-kva.*", "https://b\u00FCcher.example/", "direct"},
        {"p:1", "b\u00FCcher.example", "https://bucher.example/", "p:1"},
        {"p:1", "b\u00FC*.example", "https://b\u00FCcher.example/", "p:1"},
        // The bypass list decides before the proxy is read: a covered host goes direct even when the proxy
        // could not be used.
        {"socks5://s:1", "*.corp", "https://updates.corp/", "direct"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Url + " bypass \"" + row.BypassList + "\"");
        EXPECT_EQ(Outcome(ChooseFromWinHttpText(ParseUrl(row.Url), row.ProxyList, row.BypassList, "SOURCE")),
                  row.Expected);
    }
}

TEST(WinHttpProxyText, TheRecordNamesTheSource)
{
    const ProxyChoice through =
        ChooseFromWinHttpText(ParseUrl("https://updates.example.com/"), "http=a:1;https=127.0.0.1:3128",
                              "<local>", "the user's Internet settings");
    EXPECT_EQ(through.Description(), "via proxy 127.0.0.1:3128 from the user's Internet settings");
    EXPECT_FALSE(through.Proxy.HasCredentials());
    const ProxyChoice direct = ChooseFromWinHttpText(ParseUrl("https://intranet/"), "a:1", "<local>",
                                                     "the machine's WinHTTP setting");
    EXPECT_EQ(direct.Way, ProxyChoice::Route::Direct);
    EXPECT_EQ(direct.ChosenFrom, "the machine's WinHTTP setting");
    EXPECT_EQ(direct.Description(), "");
}

} // namespace
} // namespace morvel
