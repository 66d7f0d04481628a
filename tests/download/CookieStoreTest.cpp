#include "download/CookieStore.h"

#include <gtest/gtest.h>

namespace morvel {
namespace {

constexpr std::time_t kNow = 1'700'000'000; // 2023-11-14 22:13:20 UTC

TEST(CookieStore, SendsMatchingCookiesLongestPathFirst)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, const char*>> set; // Set-Cookie value, origin URL
        const char* requestUrl;
        const char* header;
    };
    const Case cases[] = {
        {"name and value", {{"sid=abc; Path=/", "http://H/dir/old.exe"}}, "http://H/dir/new.exe", "sid=abc"},
        {"default path is the directory", {{"a=1", "http://H/dir/old.exe"}}, "http://H/other/x", ""},
        {"longer path first",
         {{"short=1; Path=/", "http://H/"}, {"long=2; Path=/dir", "http://H/"}},
         "http://H/dir/f",
         "long=2; short=1"},
        {"same name domain and path replaced",
         {{"a=1; Path=/", "http://H/"}, {"a=2; Path=/", "http://H/"}},
         "http://H/",
         "a=2"},
        {"same name other path kept",
         {{"a=1; Path=/", "http://H/"}, {"a=2; Path=/d", "http://H/"}},
         "http://H/d/f",
         "a=2; a=1"},
        {"other host", {{"a=1; Path=/", "http://H/"}}, "http://G/", ""},
        {"host only", {{"a=1; Path=/", "http://example.org/"}}, "http://www.example.org/", ""},
        {"domain covers subdomains",
         {{"a=1; Domain=.example.org; Path=/", "http://example.org/"}},
         "http://www.EXAMPLE.org/",
         "a=1"},
        {"foreign domain refused",
         {{"a=1; Domain=other.org; Path=/", "http://example.org/"}},
         "http://other.org/",
         ""},
        {"secure set over https goes to https", {{"a=1; Path=/; Secure", "https://H/"}}, "https://H/", "a=1"},
        {"secure set over https never goes to http",
         {{"a=1; Path=/; Secure", "https://H/"}},
         "http://H/",
         ""},
        {"secure set over http dropped", {{"a=1; Path=/; Secure", "http://H/"}}, "https://H/", ""},
        {"secure over http replaces nothing",
         {{"a=1; Path=/", "https://H/"}, {"a=2; Path=/; Secure", "http://H/"}},
         "https://H/",
         "a=1"},
        {"max-age 0 removes",
         {{"a=1; Path=/", "http://H/"}, {"a=; Path=/; Max-Age=0", "http://H/"}},
         "http://H/",
         ""},
        {"expired date removes",
         {{"a=1; Path=/", "http://H/"}, {"a=1; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "http://H/"}},
         "http://H/",
         ""},
        {"future date kept",
         {{"a=1; Path=/; expires=Fri, 01-Jan-2100 00:00:00 GMT", "http://H/"}},
         "http://H/",
         "a=1"},
        {"max-age wins over expires",
         {{"a=1; Path=/; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "http://H/"}},
         "http://H/",
         "a=1"},
        {"no equals sign ignored", {{"junk; Path=/", "http://H/"}}, "http://H/", ""},
        {"path matches on a slash boundary only",
         {{"a=1; Path=/dir", "http://H/"}},
         "http://H/directory/f",
         ""},
        {"path matches its own subfolders", {{"a=1; Path=/dir", "http://H/"}}, "http://H/dir/f", "a=1"},
        {"path matches itself", {{"a=1; Path=/dir/f", "http://H/"}}, "http://H/dir/f", "a=1"},
        {"path as the server saw it matches a path written raw",
         {{"a=1; Path=/a%C3%B1o", "http://H/"}},
         "http://H/a\xC3\xB1o/f",
         "a=1"},
        {"raw path matches the same path encoded",
         {{"a=1; Path=/a o", "http://H/"}},
         "http://H/a%20o/f",
         "a=1"},
        {"default path of a raw request",
         {{"a=1", "http://H/a\xC3\xB1o/old"}},
         "http://H/a%C3%B1o/new",
         "a=1"},
        {"address takes no other domain",
         {{"a=1; Domain=0.0.1; Path=/", "http://127.0.0.1/"}},
         "http://10.0.0.1/",
         ""},
        {"address as its own domain is host only",
         {{"a=1; Domain=127.0.0.1; Path=/", "http://127.0.0.1/"}},
         "http://127.0.0.1/",
         "a=1"},
        {"public suffix refused",
         {{"a=1; Domain=com; Path=/", "http://example.com/"}},
         "http://other.com/",
         ""},
        {"public suffix of two labels refused",
         {{"a=1; Domain=co.uk; Path=/", "http://example.co.uk/"}},
         "http://example.co.uk/",
         ""},
        {"control byte refused", {{"a=1\rX-Injected: 1; Path=/", "http://H/"}}, "http://H/", ""},
        {"cookie over 4 KiB refused",
         {{"a=" + std::string(4096, 'v') + "; Path=/", "http://H/"}},
         "http://H/",
         ""},
        {"largest max-age kept",
         {{"a=1; Path=/; Max-Age=9223372036854775807", "http://H/"}},
         "http://H/",
         "a=1"},
        {"huge date fields ignored",
         {{"a=1; Path=/; Expires=Wed, 99999999999 Oct 99999999999 99999999999:00:00 GMT", "http://H/"}},
         "http://H/",
         "a=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CookieStore store;
        for (const auto& [value, origin] : c.set)
            store.Store(value, ParseUrl(origin), kNow);
        EXPECT_EQ(store.CookieHeader(ParseUrl(c.requestUrl), kNow), c.header);
    }
}

TEST(CookieStore, DropsCookiesOnceTheyExpire)
{
    CookieStore store;
    store.Store("a=1; Max-Age=10; Path=/", ParseUrl("http://H/"), kNow);
    EXPECT_EQ(store.CookieHeader(ParseUrl("http://H/"), kNow + 9), "a=1");
    EXPECT_EQ(store.CookieHeader(ParseUrl("http://H/"), kNow + 10), "");
}

TEST(CookieStore, HoldsAtMost50CookiesDroppingTheOldest)
{
    CookieStore store;
    for (int i = 0; i < 80000; ++i)
        store.Store("c" + std::to_string(i) + "=1; Path=/", ParseUrl("http://H/"), kNow);
    EXPECT_EQ(store.Count(), CookieStore::kMaxCookies);
    const std::string header = store.CookieHeader(ParseUrl("http://H/"), kNow);
    EXPECT_TRUE(header.starts_with("c79950=1; ")) << header.substr(0, 40);
    EXPECT_TRUE(header.ends_with("; c79999=1"));
}

TEST(CookieStore, ReadsCookieDates)
{
    EXPECT_EQ(CookieStore::ParseCookieDate("Wed, 21 Oct 2015 07:28:00 GMT"), std::time_t{1445412480});
    EXPECT_EQ(CookieStore::ParseCookieDate("Wednesday, 21-Oct-15 07:28:00 GMT"), std::time_t{1445412480});
    EXPECT_EQ(CookieStore::ParseCookieDate("not a date"), std::nullopt);
}

} // namespace
} // namespace morvel
