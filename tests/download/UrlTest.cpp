#include "download/Url.h"
#include "download/HttpError.h"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(ParseUrl, SplitsTheParts)
{
    struct Case
    {
        const char* name;
        const char* url;
        const char* host;
        const char* port;
        const char* target;
        const char* hostHeader;
        int portNumber;
    };
    const Case cases[] = {
        {"default port", "http://H/dir/file.exe", "H", "80", "/dir/file.exe", "H", 80},
        {"port written", "http://H:8080/dir/file.exe", "H", "8080", "/dir/file.exe", "H:8080", 8080},
        {"port 80 written", "http://H:80/dir/file.exe", "H", "80", "/dir/file.exe", "H", 80},
        {"scheme in capitals", "HTTP://H/a", "H", "80", "/a", "H", 80},
        {"no path", "http://H", "H", "80", "/", "H", 80},
        {"query kept as written", "http://H/a/b.exe?x=1&y=%20", "H", "80", "/a/b.exe?x=1&y=%20", "H", 80},
        {"fragment cut off the document", "http://H/a/b.exe#top", "H", "80", "/a/b.exe", "H", 80},
        {"space and escape unchanged", "http://H/my dir/a%20b.exe", "H", "80", "/my dir/a%20b.exe", "H", 80},
        {"backslashes become slashes", "http://H\\dir\\file.exe?a\\b", "H", "80", "/dir/file.exe?a\\b", "H",
         80},
        {"credentials cut off", "http://user:pw@H:81/f", "H", "81", "/f", "H:81", 81},
        {"ipv6 host", "http://[::1]:8080/f", "::1", "8080", "/f", "[::1]:8080", 8080},
        {"other scheme with port", "ftp://H:21/f.exe", "H", "21", "/f.exe", "H:21", 21},
        {"https default port", "https://H/f", "H", "443", "/f", "H", 443},
        {"https port 443 written", "https://H:443/f", "H", "443", "/f", "H", 443},
        {"https other port", "https://H:8443/f", "H", "8443", "/f", "H:8443", 8443},
        {"port not a number", "http://H:abc/f", "H", "abc", "/f", "H:abc", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UrlParts parts = ParseUrl(c.url);
        EXPECT_EQ(parts.Host, c.host);
        EXPECT_EQ(parts.Port, c.port);
        EXPECT_EQ(parts.RequestTarget(), c.target);
        EXPECT_EQ(parts.HostHeader(), c.hostHeader);
        EXPECT_EQ(parts.PortNumber(), c.portNumber);
    }
}

TEST(ParseUrl, KeepsCredentialsApart)
{
    const UrlParts parts = ParseUrl("http://user:secret@H/f");
    EXPECT_EQ(parts.UserName, "user");
    EXPECT_EQ(parts.Password, "secret");
    EXPECT_TRUE(parts.HasCredentials());
    EXPECT_FALSE(ParseUrl("http://H/f").HasCredentials());
}

TEST(ParseUrl, RefusesUrlsItCannotReach)
{
    for (const char* url : {"H/dir/file.exe", "ftp://H/f.exe", "gopher://H"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(ParseUrl(url), HttpError);
    }
}

TEST(ResolveLocation, FollowsRelativeAndAbsoluteLocations)
{
    struct Case
    {
        const char* name;
        const char* from;
        const char* location;
        const char* to; // scheme://host-header + target
    };
    const Case cases[] = {
        {"relative path", "http://H/dir/old.exe", "sub/new.exe", "http://H/dir/sub/new.exe"},
        {"bare document", "http://H/dir/old.exe", "new.exe", "http://H/dir/new.exe"},
        {"absolute path", "http://H:81/dir/old.exe", "/other/new.exe", "http://H:81/other/new.exe"},
        {"dot dot", "http://H/a/b/old.exe", "../c/new.exe", "http://H/a/c/new.exe"},
        {"dot dot twice", "http://H/a/b/old.exe", "../../new.exe", "http://H/new.exe"},
        {"dot dot above the top", "http://H/a/old.exe", "../../../new.exe", "http://H/new.exe"},
        {"repeated slashes merged", "http://H/a/old.exe", "b//c///new.exe", "http://H/a/b/c/new.exe"},
        {"query of the location", "http://H/a/old.exe?x=1", "new.exe?y=2", "http://H/a/new.exe?y=2"},
        {"query dropped", "http://H/a/old.exe?x=1", "new.exe", "http://H/a/new.exe"},
        {"full URL", "http://H/a/old.exe", "http://G:8080/b/new.exe", "http://G:8080/b/new.exe"},
        {"backslashes", "http://H/a/old.exe", "b\\new.exe", "http://H/a/b/new.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UrlParts next = ResolveLocation(ParseUrl(c.from), c.location);
        EXPECT_EQ(next.Scheme + "://" + next.HostHeader() + next.RequestTarget(), c.to);
    }
}

TEST(ToWireText, SendsEachCharacterOutsideAsciiAsOneQuestionMark)
{
    EXPECT_EQ(ToWireText("plain /a?b"), "plain /a?b");
    EXPECT_EQ(ToWireText("/d\xc3\xa9j\xc3\xa0.exe"), "/d?j?.exe"); // two-byte sequences
    EXPECT_EQ(ToWireText("/\xe2\x82\xac"), "/?");                  // three-byte sequence
    EXPECT_EQ(ToWireText("\xe9t\xe9"), "?t?");                     // single high bytes
}

} // namespace
} // namespace morvel
