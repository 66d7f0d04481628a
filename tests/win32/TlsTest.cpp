// The client over SChannel against TLS servers on 127.0.0.1 that tls_servers.py runs on the Linux side:
// which certificates are accepted, the failures, their messages and kinds, and the close that is not a TLS
// close.
#include "download/HttpClient.h"
#include "download/HttpError.h"
#include "download/body/MemoryStream.h"
#include "download/proxy/ProxyChoice.h"
#include "tests/support/GetFailure.h"
#include "tests/support/TransferLog.h"
#include "tests/win32/TrustedAuthority.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morvel {
namespace {

using namespace std::chrono_literals;

// "case=port;..." from MORVEL_TLS_SERVERS.
std::map<std::string, std::string> ServerPorts()
{
    std::map<std::string, std::string> ports;
    const char* listed = std::getenv("MORVEL_TLS_SERVERS");
    std::string rest = listed != nullptr ? listed : "";
    while (!rest.empty()) {
        const std::string item = rest.substr(0, rest.find(';'));
        rest = item.size() < rest.size() ? rest.substr(item.size() + 1) : "";
        ports[item.substr(0, item.find('='))] = item.substr(item.find('=') + 1);
    }
    return ports;
}

// The fixture is the observer of its GETs, and keeps the connects and disconnects they tell.
class Tls : public testing::Test, public test::TransferLog
{
  protected:
    static void SetUpTestSuite()
    {
        const char* authority = std::getenv("MORVEL_TLS_AUTHORITY");
        ASSERT_NE(authority, nullptr) << "run through tests/win32/tls_servers.py";
        trusted = std::make_unique<test::TrustedAuthorityScope>(authority);
    }
    static void TearDownTestSuite() { trusted.reset(); }

    Tls() : TransferLog(Keeps::ConnectionsOnly) { http.ReadTimeout = 5s; }

    static std::string Url(const std::string& server, const std::string& host = "127.0.0.1")
    {
        return "https://" + host + ":" + ServerPorts().at(server) + "/f";
    }

    // The failure's message, or "" when the GET returned.
    std::string FailureOf(const std::string& url) { return test::GetFailure(http, url, this); }

    static inline std::unique_ptr<test::TrustedAuthorityScope> trusted;
    SystemNetwork network;
    HttpClient http{network};
};

TEST_F(Tls, FetchesFromATrustedServerByNameAndByAddressOnOneConnection)
{
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        MemoryStream first;
        MemoryStream second;
        http.Get(Url("good", host), first, this);
        http.Get(Url("good", host), second, this);
        EXPECT_EQ(second.View(), "hello");
        EXPECT_TRUE(http.Connected());
        http.Disconnect(this);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"Connected", "Disconnected", "Connected", "Disconnected"}));
}

// A refusal by TLS, of the certificate or of the version, would come back on every try; a connection that
// breaks may not.
TEST_F(Tls, FailsWithAMessageThatSaysWhyAndWhetherAnotherTryMayGetPast)
{
    struct Case
    {
        const char* name;
        std::string url;
        const char* says;
        const char* kind = "final";
    };
    const std::string untrusted = "the server's certificate is not trusted: ";
    const Case cases[] = {
        {"unknown issuer", Url("stranger"),
         "certificate is not trusted: unable to get local issuer certificate"},
        {"other name, by address", Url("other"), "certificate is not trusted: IP address mismatch"},
        {"other name, by name", Url("other", "localhost"), "certificate is not trusted: Hostname mismatch"},
        {"expired", Url("expired"), "certificate is not trusted: certificate has expired"},
        {"the name only as the common name", Url("common-name", "localhost"),
         "certificate is not trusted: Hostname mismatch"},
        {"TLS 1.1 only", Url("old"), "the TLS handshake failed"},
        {"TLS close in the middle of the body", Url("close"), "the connection ended after 4 of 100 bytes",
         "transient, lost"},
        {"TCP close in the middle of the body", Url("abort"), "the connection ended without the TLS close",
         "transient, reset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failure = test::GetFailureKind(http, c.url, this);
        EXPECT_NE(failure.Message.find(c.says), std::string::npos) << failure.Message;
        EXPECT_EQ(failure.Kind, c.kind) << failure.Message;
        EXPECT_FALSE(http.Connected());
    }
}

// Wine's recv answers 0 after a reset, as after an orderly close; a body read to the close must not take
// the cut for its end.
TEST_F(Tls, APlainConnectionResetInABodyReadToTheCloseIsAFailure)
{
    MemoryStream content;
    try {
        http.Get("http://127.0.0.1:" + ServerPorts().at("plain-reset") + "/f", content, this);
        ADD_FAILURE() << "a body of " << content.View().size() << " bytes cut by a reset was taken whole";
    } catch (const HttpConnectionResetError&) {
    }
}

// Bytes that carry no data (the parts of a record not yet whole, key updates) do not buy a read more time,
// and the minimum rate counts the data alone; a request to renegotiate ends the connection.
TEST_F(Tls, HoldsTheReadTimeOutAndTheMinimumRateAgainstBytesWithoutData)
{
    http.ReadTimeout = 2s;
    http.MinimumBytesPerPeriod = 100;
    http.MinimumRatePeriod = 3s;
    struct Case
    {
        const char* server;
        const char* says;
    };
    const Case cases[] = {
        {"trickle", "nothing came for 2000 ms"}, // one record, a byte of it every 300 ms
        {"byte-a-record", "fewer than 100 bytes came in 3000 ms"},
        {"renegotiate", "the server asked to renegotiate TLS, which is refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        const auto start = std::chrono::steady_clock::now();
        const std::string failure = FailureOf(Url(c.server));
        EXPECT_NE(failure.find(c.says), std::string::npos) << failure;
        // Well within the 14 s and more that each peer would hold a read that waited for it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 12s);
        EXPECT_FALSE(http.Connected());
    }
}

// TLS 1.3 key updates every 200 ms and no data. Wine's SChannel (8.0) speaks no TLS 1.3, so there the client
// never meets one: the case runs on Windows alone.
TEST_F(Tls, AStreamOfKeyUpdatesEndsAtTheReadTimeOut)
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr)
        GTEST_SKIP() << "Wine's SChannel speaks no TLS 1.3";
    http.ReadTimeout = 2s;
    const auto start = std::chrono::steady_clock::now();
    const std::string failure = FailureOf(Url("key-updates"));
    EXPECT_NE(failure.find("nothing came for 2000 ms"), std::string::npos) << failure;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 12s); // the peer sends them for 20 s
}

TEST_F(Tls, CountsTheHandshakeUnderTheConnectTimeOut)
{
    http.ConnectTimeout = 300ms;
    MemoryStream content;
    EXPECT_THROW(http.Get(Url("silent"), content, this), HttpTimeoutError);
    EXPECT_TRUE(events.empty());
}

TEST_F(Tls, ReachesANameOutsideAsciiByItsAsciiForm)
{
    // The proxy opens a tunnel to xn--bcher-kva.test:443 alone and serves a certificate for that name
    // alone: the GET goes through only if CONNECT, SNI and SChannel's name check all take the ASCII form.
    const std::string proxy = "127.0.0.1:" + ServerPorts().at("ascii-name-tunnel");
    http.ProxyFor = [&proxy](const UrlParts&) { return ReadProxyServer(proxy, "the test", 80); };
    MemoryStream content;
    http.Get("https://B\u00FCcher.test/f", content, this);
    EXPECT_EQ(content.View(), "hello");
}

} // namespace
} // namespace morvel
