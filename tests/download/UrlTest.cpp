#include "download/Url.h"
#include "download/HttpError.h"

#include <gtest/gtest.h>

#include <string>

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
        {"fragment cut off the query", "http://H/a/b.exe?x=1#top?y", "H", "80", "/a/b.exe?x=1", "H", 80},
        {"query ends the host", "http://H?x=b@127.0.0.1/", "H", "80", "/?x=b@127.0.0.1/", "H", 80},
        {"fragment ends the host", "http://H#@127.0.0.1/", "H", "80", "/", "H", 80},
        {"space and escape as written", "http://H/my dir/a%20b.exe", "H", "80", "/my dir/a%20b.exe", "H", 80},
        {"backslashes become slashes", "http://H\\dir\\file.exe?a\\b", "H", "80", "/dir/file.exe?a\\b", "H",
         80},
        {"credentials cut off", "http://user:pw@H:81/f", "H", "81", "/f", "H:81", 81},
        {"\"@\" in the path, no port", "http://H/@scope/f", "H", "80", "/@scope/f", "H", 80},
        // Typed text with a ":" in its authority and an "@" after it, where no reading gives the "@" to a
        // password: what follows the "@" is no host, or the authority is an IPv6 address.
        {"\"@\" then no host", "https://H:8443/~a@/f", "H", "8443", "/~a@/f", "H:8443", 8443},
        {"\"@\" then text no host holds", "https://H:8443/get?to=a@b.example&x=1", "H", "8443",
         "/get?to=a@b.example&x=1", "H:8443", 8443},
        {"\"@\" after an IPv6 address", "http://[::1]:8080/a@b/f", "::1", "8080", "/a@b/f", "[::1]:8080",
         8080},
        {"ipv6 host", "http://[::1]:8080/f", "::1", "8080", "/f", "[::1]:8080", 8080},
        {"https default port", "https://H/f", "H", "443", "/f", "H", 443},
        {"https port 443 written", "https://H:443/f", "H", "443", "/f", "H", 443},
        {"https other port", "https://H:8443/f", "H", "8443", "/f", "H:8443", 8443},
        {"empty port is the default", "http://H:/f", "H", "80", "/f", "H", 80},
        {"space kept here, encoded on the wire", "http://H/a b?c d", "H", "80", "/a b?c d", "H", 80},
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
    for (const char* url : {"H/dir/file.exe",
                            "ftp://H/f.exe",
                            "gopher://H",
                            "http:/H/f",
                            "/a://b/c",
                            "http://H:99999/f",
                            "http://H:0/f",
                            "http://H:abc/f",
                            "http://H:-1/f",
                            "http://H:+80/f",
                            "http://H/a\rX-Injected: 1",
                            "http://H/a\nb",
                            "http://H/\x7f",
                            "http://H/a\tb",
                            "http://H/a\x01b",
                            "ftp://H:21/f.exe",
                            "zz://127.0.0.1:18090/dir/app.3.exe",
                            "htps://H/f",
                            "file://H/f",
                            "http://alice:4321/x@host/f",
                            "http://H:8080/a@b",
                            "http://alice:12?x@host/f",
                            "http://alice:12#x@host/f",
                            "http://alice:/x@host/f",
                            "http://alice:12/x@[::1]:81/f",
                            "https://cdn.example:8443/get?user=a@b.example",
                            "https://cdn.example:8443/v2/app.exe#@mirror",
                            "http://[::1/f",
                            "http://[:8040/f",
                            "http://[updates.test]/f",
                            "http://[fe80rox]:80/f"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(ParseUrl(url), HttpError);
    }
}

// The URL a failure names shows the user but never the password; where the user information cannot be
// told apart, it hides all up to the last "@". The scheme a failure names is the one written.
TEST(ParseUrl, FailuresNeverShowThePassword)
{
    struct Case
    {
        const char* url;
        std::string shown;
    };
    const char* const kAmbiguousAt =
        ": an \"@\" after the host and port may end a password that holds \"/\", \"?\", \"#\" or \"\\\"; "
        "write "
        "those in a password as %2F, %3F, %23 and %5C, and an \"@\" in the path or query as %40";
    const Case cases[] = {
        {"ftp://alice:s3cret@H/f.exe",
         "cannot fetch ftp://alice:***@H/f.exe: the scheme ftp is none of http and https, the only ones "
         "fetched"},
        {"zz://127.0.0.1:18090/dir/app.3.exe",
         "cannot fetch zz://127.0.0.1:18090/dir/app.3.exe: the scheme zz is none of http and https, the only "
         "ones fetched"},
        {"http://alice:s3cret@H:99999/f", "cannot fetch http://alice:***@H:99999/f: 99999 is not a port"},
        {"http://alice:s3cret@H/a\rb",
         "cannot fetch http://alice:***@H/a: the URL holds a control character"},
        {"http://alice:s3cret@a b/f",
         "cannot fetch http://alice:***@a b/f: the host name holds the character ' '"},
        {"http://alice:Pa/ss@127.0.0.1:13129",
         std::string("cannot fetch http://***@127.0.0.1:13129") + kAmbiguousAt},
        {"http://alice:4321/x@host/f", std::string("cannot fetch http://***@host/f") + kAmbiguousAt},
        {"http://alice:Pa?ss@h/f", std::string("cannot fetch http://***@h/f") + kAmbiguousAt},
        {"http://alice:Pa#ss@h/f", std::string("cannot fetch http://***@h/f") + kAmbiguousAt},
        {"http://alice:Pa\\ss@h/f", std::string("cannot fetch http://***@h/f") + kAmbiguousAt},
        {"http://alice:Pa\nss@h/f", "cannot fetch http://alice:***@h/f: the URL holds a control character"},
        {"http://alice:Pa\rss@h/f", "cannot fetch http://alice:***@h/f: the URL holds a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            ParseUrl(c.url);
            ADD_FAILURE() << "no failure";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.Message(), c.shown);
        }
    }
}

TEST(ResolveLocation, ResolvesReferencesAsRfc3986Does)
{
    struct Case
    {
        const char* name;
        const char* from;
        const char* location;
        const char* to; // scheme://host-header + target, or nullptr when the redirect must fail
    };
    const Case cases[] = {
        {"relative path", "http://H/dir/old.exe", "sub/new.exe", "http://H/dir/sub/new.exe"},
        {"bare document", "http://H/dir/old.exe", "new.exe", "http://H/dir/new.exe"},
        {"absolute path", "http://H:81/dir/old.exe", "/other/new.exe", "http://H:81/other/new.exe"},
        {"dot dot", "http://H/a/b/old.exe", "../c/new.exe", "http://H/a/c/new.exe"},
        {"dot dot twice", "http://H/a/b/old.exe", "../../new.exe", "http://H/new.exe"},
        {"dot dot above the top", "http://H/a/old.exe", "../../../new.exe", "http://H/new.exe"},
        {"dot segments", "http://H/a/b/old.exe", "./c/./d/../new.exe", "http://H/a/b/c/new.exe"},
        {"dot dot alone", "http://H/a/b/old.exe", "..", "http://H/a/"},
        {"dot alone", "http://H/a/b/old.exe", ".", "http://H/a/b/"},
        {"dot dot in an absolute path", "http://H/a/old.exe", "/x/../y/new.exe", "http://H/y/new.exe"},
        {"repeated slashes kept", "http://H/a/old.exe", "b//c/new.exe", "http://H/a/b//c/new.exe"},
        {"query of the location", "http://H/a/old.exe?x=1", "new.exe?y=2", "http://H/a/new.exe?y=2"},
        {"query dropped", "http://H/a/old.exe?x=1", "new.exe", "http://H/a/new.exe"},
        {"query alone", "http://H/a/old.exe?x=1", "?v=2", "http://H/a/old.exe?v=2"},
        {"fragment alone keeps the query", "http://H/a/old.exe?x=1", "#top", "http://H/a/old.exe?x=1"},
        {"fragment dropped", "http://H/a/old.exe", "new.exe#x", "http://H/a/new.exe"},
        {"full URL", "http://H/a/old.exe", "http://G:8080/b/new.exe", "http://G:8080/b/new.exe"},
        {"full URL with dot segments", "http://H/a/old.exe", "http://G/b/../c/new.exe", "http://G/c/new.exe"},
        {"network path", "http://H:81/a/old.exe", "//G/b/new.exe", "http://G/b/new.exe"},
        {"network path keeps https", "https://H/a/old.exe", "//G:8443/new.exe", "https://G:8443/new.exe"},
        {"scheme-like text in the query", "http://H:81/a/old.exe",
         "/mirror/app.exe?from=http://127.0.0.1:9/other.exe",
         "http://H:81/mirror/app.exe?from=http://127.0.0.1:9/other.exe"},
        {"scheme-like text in the path", "http://H/a/old.exe", "x/http://G/y.exe",
         "http://H/a/x/http://G/y.exe"},
        {"colon after a slash is no scheme", "http://H/a/old.exe", "./c:d.exe", "http://H/a/c:d.exe"},
        {"query ends the host", "http://H/a/old.exe", "http://G?x=b@127.0.0.1/", "http://G/?x=b@127.0.0.1/"},
        {"fragment ends the host", "http://H/a/old.exe", "http://G#@127.0.0.1/", "http://G/"},
        {"backslashes", "http://H/a/old.exe", "b\\new.exe", "http://H/a/b/new.exe"},
        {"space kept for the request to escape", "http://H/a/old.exe", "/a b", "http://H/a b"},
        {"port out of range", "http://H/a/old.exe", "http://G:99999/x", nullptr},
        {"port 0", "http://H/a/old.exe", "//G:0/x", nullptr},
        {"CR in the location", "http://H/a/old.exe", "/a b\rX-Injected: 1", nullptr},
        {"LF in the location", "http://H/a/old.exe", "/a\nX: 1", nullptr},
        {"DEL in the location", "http://H/a/old.exe", "/a\x7f", nullptr},
        {"scheme without a host", "http://H/a/old.exe", "http:new.exe", nullptr},
        {"other scheme without a port", "http://H/a/old.exe", "ftp://G/new.exe", nullptr},
        {"other scheme with a port", "http://H/a/old.exe", "zz://127.0.0.1:18090/dir/app.3.exe", nullptr},
        {"scheme misspelt", "https://H/a/old.exe", "htps://G/new.exe", nullptr},
        // A server's Location is read as RFC 3986 reads it: the authority ends at the first "/", "?" or
        // "#", and an "@" after it is part of a path, query or fragment.
        {"\"@\" in the query after a port", "http://H/a/old.exe",
         "https://cdn.example:8443/get?user=a@b.example", "https://cdn.example:8443/get?user=a@b.example"},
        {"\"@\" in the fragment after a port", "http://H/a/old.exe",
         "https://cdn.example:8443/v2/app.exe#@mirror", "https://cdn.example:8443/v2/app.exe"},
        {"\"@\" in the path after a port", "http://H/a/old.exe", "http://alice:4321/x@G/new.exe",
         "http://alice:4321/x@G/new.exe"},
        {"\"@\" after a port, network path", "http://H/a/old.exe", "//alice:4321/x@G/new.exe",
         "http://alice:4321/x@G/new.exe"},
        {"\"@\" after a port and user information", "http://H/a/old.exe", "http://u:p@G:81/x@y?m=a@b#@c",
         "http://G:81/x@y?m=a@b"},
        {"\"@\" in a relative path from a URL with a port", "http://H:81/a/old.exe", "x@G/new.exe",
         "http://H:81/a/x@G/new.exe"},
        {"\"@\" in a query alone from a URL with a port", "http://H:81/a/old.exe", "?to=a@b.example",
         "http://H:81/a/old.exe?to=a@b.example"},
        {"\"@\" in a relative path", "http://H:81/a/old.exe", "/@scope/new.exe",
         "http://H:81/@scope/new.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.to == nullptr) {
            EXPECT_THROW(ResolveLocation(ParseUrl(c.from), c.location), HttpError);
            continue;
        }
        const UrlParts next = ResolveLocation(ParseUrl(c.from), c.location);
        EXPECT_EQ(next.Scheme + "://" + next.HostHeader() + next.RequestTarget(), c.to);
    }
}

// Read as RFC 3986 reads it, a Location whose password holds a "/", "?" or "#" as it is names a host and
// port made of the password's start: a failure never shows them.
TEST(ResolveLocation, AFailureNeverShowsAPasswordCutShort)
{
    for (const char* location : {"http://alice:Wq7Lm/Zr4Kp@G/x", "http://alice:Wq7Lm?Zr4Kp@G/x",
                                 "http://alice:Wq7Lm#Zr4Kp@G/x", "//alice:Wq7Lm\\Zr4Kp@G/x"}) {
        SCOPED_TRACE(location);
        try {
            ResolveLocation(ParseUrl("http://H/a"), location);
            ADD_FAILURE() << "followed";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.Message().find("Wq7Lm"), std::string::npos) << error.Message();
            EXPECT_EQ(error.Message().find("Zr4Kp"), std::string::npos) << error.Message();
        }
    }
}

TEST(ToWireText, SendsEachCharacterOutsideAsciiAsOneQuestionMark)
{
    EXPECT_EQ(ToWireText("plain /a?b"), "plain /a?b");
    EXPECT_EQ(ToWireText("/d\xc3\xa9j\xc3\xa0.exe"), "/d?j?.exe"); // two-byte sequences
    EXPECT_EQ(ToWireText("/\xe2\x82\xac"), "/?");                  // three-byte sequence
    EXPECT_EQ(ToWireText("\xe9t\xe9"), "?t?");                     // single high bytes
}

TEST(PercentEncodeTarget, EncodesEachByteThatMayNotStandInATarget)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* encoded;
    };
    const Case cases[] = {
        {"allowed characters stay", "/a-b_c.d~e/!$&'()*+,;=:@[]?x=/?", "/a-b_c.d~e/!$&'()*+,;=:@[]?x=/?"},
        {"UTF-8, each byte", "/dir/a\xc3\xb1o/\xe2\x82\xac", "/dir/a%C3%B1o/%E2%82%AC"},
        {"bytes that are not UTF-8", "/\xff\x80", "/%FF%80"},
        {"space", "/a b", "/a%20b"},
        {"excluded characters", "/\"<>\\^`{|}#", "/%22%3C%3E%5C%5E%60%7B%7C%7D%23"},
        {"controls", std::string("/\x01\t\r\n\x7f\0", 7), "/%01%09%0D%0A%7F%00"},
        {"escapes kept in either case", "/%41%c3%B1%20", "/%41%c3%B1%20"},
        {"a percent sign without two digits", "/100%/%4/%G1/%", "/100%25/%254/%25G1/%25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PercentEncodeTarget(c.text), c.encoded);
        EXPECT_EQ(PercentEncodeTarget(c.encoded), c.encoded); // encoding again changes nothing
    }
}

TEST(WireTarget, EncodesTheArgumentsAndLocationsButKeepsWhereTheQueryBegins)
{
    struct Case
    {
        const char* name;
        const char* url;
        const char* location; // nullptr: the URL itself
        const char* wire;
    };
    const Case cases[] = {
        {"UTF-8 folder and a document", "http://H/dir/a\xc3\xb1o/app.2.exe", nullptr,
         "/dir/a%C3%B1o/app.2.exe"},
        {"a byte that is not UTF-8", "http://H/app\xff.v2.exe", nullptr, "/app%FF.v2.exe"},
        {"space and excluded characters", "http://H/my dir/a\"b<c>{d}|e^f`.exe", nullptr,
         "/my%20dir/a%22b%3Cc%3E%7Bd%7D%7Ce%5Ef%60.exe"},
        {"existing escapes kept, a lone percent encoded", "http://H/a%20b/50%.exe", nullptr,
         "/a%20b/50%25.exe"},
        {"a question mark begins the query", "http://H/a?b\xc3\xb1 c?d", nullptr, "/a?b%C3%B1%20c?d"},
        {"a hash begins the fragment, never sent", "http://H/a\xc3\xb1#o/p", nullptr, "/a%C3%B1"},
        {"backslash a slash in the path, encoded in the query", "http://H\\a\\b?c\\d", nullptr, "/a/b?c%5Cd"},
        {"relative location", "http://H/dir/old.exe", "a\xc3\xb1o/new file.exe",
         "/dir/a%C3%B1o/new%20file.exe"},
        {"absolute location with escapes and raw bytes", "http://H/dir/old.exe",
         "/x%C3%B1/\xc3\xb1|.exe?q=\xff", "/x%C3%B1/%C3%B1%7C.exe?q=%FF"},
        {"full location", "http://H/old.exe", "http://G:81/\xe2\x82\xac/\"x\".exe", "/%E2%82%AC/%22x%22.exe"},
        {"location's dot segments before encoding", "http://H/a/b/old.exe", "../\xc3\xb1/./x y",
         "/a/%C3%B1/x%20y"},
        {"location from a path not ASCII", "http://H/a\xc3\xb1o/old.exe", "new.exe", "/a%C3%B1o/new.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UrlParts from = ParseUrl(c.url);
        const UrlParts target = c.location == nullptr ? from : ResolveLocation(from, c.location);
        EXPECT_EQ(target.WireTarget(), c.wire);
    }
}

TEST(ParseUrl, RefusesHostNamesItCannotSend)
{
    for (const char* url : {"http://a b/f", "http://a\"b/f", "http://a{b}/f", "http://u@a|b:81/f",
                            "http://a^b/", "http://a`b/", "http://a<b>/", "http://[::1\xc3\xb1]/"}) {
        SCOPED_TRACE(url);
        EXPECT_THROW(ParseUrl(url), HttpError);
    }
}

// A name in another script goes to the resolver, the Host header and TLS in its ASCII form, which the
// system's IDNA conversion gives on either system, and every message shows it as it was written.
TEST(ParseUrl, SendsAHostNameOutsideAsciiInItsAsciiForm)
{
    struct Case
    {
        const char* name;
        const char* url;
        const char* host;
        const char* hostHeader;
    };
    const Case cases[] = {
        {"mixed case", "http://B\u00FCcher.Example/f", "xn--bcher-kva.example", "xn--bcher-kva.example"},
        {"ideographic full stop", "http://b\u00FCcher\u3002example/f", "xn--bcher-kva.example",
         "xn--bcher-kva.example"},
        {"full-width full stop, a port", "http://b\u00FCcher\uFF0Eexample:8080/f", "xn--bcher-kva.example",
         "xn--bcher-kva.example:8080"},
        {"one label outside ASCII among others", "https://dl.\u03B1\u03B2\u03B3.example/f",
         "dl.xn--mxacd.example", "dl.xn--mxacd.example"},
        {"Greek and Latin in one label", "http://\u03B1\u03B2\u03B3a.example/f", "xn--a-ylbde.example",
         "xn--a-ylbde.example"},
        {"a trailing dot stays", "http://b\u00FCcher.example./f", "xn--bcher-kva.example.",
         "xn--bcher-kva.example."},
        {"an ASCII name as written", "http://Updates.EXAMPLE:81/f", "Updates.EXAMPLE", "Updates.EXAMPLE:81"},
        {"an A-label as written", "http://XN--bcher-kva.example/f", "XN--bcher-kva.example",
         "XN--bcher-kva.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UrlParts parts = ParseUrl(c.url);
        EXPECT_EQ(parts.Host, c.host);
        EXPECT_EQ(parts.HostHeader(), c.hostHeader);
        EXPECT_EQ(parts.Shown(), c.url);
    }
    // A redirect's target shows its host as the Location wrote it, and goes to its ASCII form.
    const UrlParts next = ResolveLocation(ParseUrl("http://H/a"), "//b\u00FCcher.example/x");
    EXPECT_EQ(next.Host, "xn--bcher-kva.example");
    EXPECT_EQ(next.Shown(), "http://b\u00FCcher.example/x");
    // A relative one keeps the host as the URL wrote it.
    EXPECT_EQ(ResolveLocation(ParseUrl("http://B\u00FCcher.example/a"), "b").Shown(),
              "http://B\u00FCcher.example/b");
}

// A name that has no ASCII form fails with the URL as written, its password hidden, and the reason the
// system's conversion gives, which differs from one system to the other.
TEST(ParseUrl, RefusesAHostNameWithoutAnAsciiForm)
{
    struct Case
    {
        const char* name;
        const char* host;
    };
    const Case cases[] = {
        {"an emoji", "\U0001F600.example"},
        {"a symbol of the basic plane", "\u2665.example"},
        {"Hebrew and Latin in one label", "\u05E9\u05DC\u05D5\u05DDa.example"},
        {"a joiner outside its context", "a\u200Db.example"},
        {"a full-width solidus, which maps to \"/\"", "a\uFF0Fb.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = std::string("http://alice:s3cret@") + c.host + "/f";
        try {
            const UrlParts parts = ParseUrl(url);
            ADD_FAILURE() << "taken as " << parts.Host;
        } catch (const HttpError& error) {
            const std::string start =
                std::string("cannot fetch http://alice:***@") + c.host + "/f: the host name " + c.host + " ";
            EXPECT_TRUE(error.Message().starts_with(start)) << error.Message();
            EXPECT_GT(error.Message().size(), start.size() + 20) << error.Message();
        }
    }
}

// The system's mapping may bring characters the name does not write: real Windows' IdnToAscii maps the one
// dot leader, the small full stop and the digit full stop to ".", where libidn2 and Wine's refuse them, so
// the rule is shown on the mapping's result.
TEST(MappedHostNameFault, RefusesAFormThatIsNotTheNameWritten)
{
    struct Case
    {
        const char* name;
        const char* written;
        const char* ascii;
        bool taken;
    };
    const Case cases[] = {
        {"a label outside ASCII", "b\u00FCcher.example", "xn--bcher-kva.example", true},
        {"a trailing dot", "b\u00FCcher.example.", "xn--bcher-kva.example.", true},
        {"ideographic full stop", "b\u00FCcher\u3002example", "xn--bcher-kva.example", true},
        {"full-width full stop", "b\u00FCcher\uFF0Eexample", "xn--bcher-kva.example", true},
        {"half-width ideographic full stop", "b\u00FCcher\uFF61example", "xn--bcher-kva.example", true},
        {"one dot leader", "b\u00FCcher\u2024example", "xn--bcher-kva.example", false},
        {"small full stop", "b\u00FCcher\uFE52example", "xn--bcher-kva.example", false},
        {"digit full stop", "b\u00FCcher\u2488example", "xn--bcher-kva.1.example", false},
        {"a dot as well as a full stop", "b\u00FCcher\u2024x.example", "xn--bcher-kva.x.example", false},
        {"a full stop dropped", "b\u00FCcher.example", "xn--bcher-kvaexample", false},
        {"a solidus", "a\uFF0Fb.example", "a/b.example", false},
        {"a colon", "a\uFF1Ab.example", "a:b.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fault = MappedHostNameFault(c.written, c.ascii);
        EXPECT_EQ(fault.empty(), c.taken) << fault;
    }
    EXPECT_EQ(MappedHostNameFault("b\u00FCcher\u2024example", "xn--bcher-kva.example"),
              "which holds a \".\" written as no full stop");
}

// Whatever the system's mapping does with them, these names never go as another host.
TEST(ParseUrl, RefusesCharactersThatMapToAFullStop)
{
    for (const char* host :
         {"b\u00FCcher\u2024example", "b\u00FCcher\uFE52example", "b\u00FCcher\u2488example"}) {
        SCOPED_TRACE(host);
        EXPECT_THROW(ParseUrl(std::string("http://") + host + "/f"), HttpError);
    }
}

// IDNA2003 writes a sharp s as "ss", the name of another host: it goes as itself or not at all.
TEST(ParseUrl, NeverSendsASharpSAsSs)
{
    try {
        EXPECT_EQ(ParseUrl("http://fa\u00DF.de/f").Host, "xn--fa-hia.de");
    } catch (const HttpError& error) {
        EXPECT_TRUE(
            error.Message().starts_with("cannot fetch http://fa\u00DF.de/f: the host name fa\u00DF.de "))
            << error.Message();
    }
}

} // namespace
} // namespace morvel
