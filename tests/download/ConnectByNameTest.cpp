// Connections by name: the name a certificate is checked against, the handshake's time-out, and whole
// GETs to names that /etc/hosts gives several addresses or an IDNA form, which run where ctest runs them, in
// a mount namespace of their own with its own hosts file.
#include "download/HttpClient.h"
#include "download/body/MemoryStream.h"
#include "download/connection/OpenConnection.h"
#include "platform/HostAddresses.h"
#include "platform/NetworkError.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <string>

namespace morvel {
namespace {

using namespace std::chrono_literals;

TEST(CertificateName, LeavesOutOneTrailingDot)
{
    EXPECT_EQ(CertificateName("localhost."), "localhost");
    EXPECT_EQ(CertificateName("a.example."), "a.example");
    EXPECT_EQ(CertificateName("a.example"), "a.example");
    EXPECT_EQ(CertificateName("."), ".");
}

TEST(OpenConnection, TheHandshakeTimeOutNamesTheLimitAsSet)
{
    // A plain server never answers the client's hello.
    test::ScriptedServer silent({});
    SystemNetwork network;
    HttpClient http{network};
    http.ConnectTimeout = 300ms;
    MemoryStream content;
    try {
        http.Get("https://127.0.0.1:" + std::to_string(silent.Port()) + "/f", content);
        ADD_FAILURE() << "fetched from a server that never answers";
    } catch (const NetworkTimeoutError& failure) {
        EXPECT_TRUE(std::string(failure.what()).ends_with(": the TLS handshake took longer than 300 ms"))
            << failure.what();
    }
}

// Whether /etc/hosts gives the names of the tests below: ::1 then 127.0.0.1 for dead-first.test, and
// 127.0.0.1 for "localhost." as written and for xn--bcher-kva.test, the ASCII form of "b\u00FCcher.test".
bool HostsFileGivesTheNames()
{
    try {
        const auto addresses = ResolveHost("dead-first.test", 80);
        return addresses.size() == 2 && addresses[0].IsV6 && !addresses[1].IsV6 &&
               !ResolveHost("localhost.", 80).empty() && !ResolveHost("xn--bcher-kva.test", 80).empty();
    } catch (const NetworkError&) {
        return false;
    }
}

class NamedHosts : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!HostsFileGivesTheNames())
            GTEST_SKIP()
                << "/etc/hosts does not give the test names; ctest runs these in a namespace that has them";
    }

    // The body of an https GET to url, or the failure's message.
    std::string Fetch(const std::string& url)
    {
        MemoryStream content;
        try {
            http.Get(url, content);
        } catch (const std::exception& failure) {
            return std::string("failed: ") + failure.what();
        }
        return std::string(content.View());
    }

    test::TestCertificateAuthority authority;
    test::TrustedAuthority trusted{authority};
    SystemNetwork network;
    HttpClient http{network};
};

TEST_F(NamedHosts, HttpsToANameWhoseFirstAddressIsDeadGetsItsHandshake)
{
    test::ScriptedServer server({test::HttpReplyWithLength(200, "OK", {}, "the body")},
                                authority.Issue("DNS:dead-first.test"));
    test::LoopbackListener dead("::1", true, server.Port());
    // The live address connects one attempt delay in: the handshake must still have its whole second.
    http.ConnectTimeout = 1s;
    EXPECT_EQ(Fetch("https://dead-first.test:" + std::to_string(server.Port()) + "/f"), "the body");
}

TEST_F(NamedHosts, HttpsToANameWithATrailingDotChecksTheNameWithoutIt)
{
    test::ScriptedServer server({test::HttpReplyWithLength(200, "OK", {}, "the body")},
                                authority.Issue("DNS:localhost"));
    const std::string hostAndPort = "localhost.:" + std::to_string(server.Port());
    EXPECT_EQ(Fetch("https://" + hostAndPort + "/f"), "the body");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].Head.find("\r\nHost: " + hostAndPort + "\r\n"), std::string::npos);
}

TEST_F(NamedHosts, HttpsToANameOutsideAsciiResolvesSendsAndChecksItsAsciiForm)
{
    // The certificate names the ASCII form alone: the handshake holds only if SNI and the name check use it.
    test::ScriptedServer server({test::HttpReplyWithLength(200, "OK", {}, "the body")},
                                authority.Issue("DNS:xn--bcher-kva.test"));
    const std::string port = std::to_string(server.Port());
    EXPECT_EQ(Fetch("https://B\u00FCcher.test:" + port + "/f"), "the body");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].Head.find("\r\nHost: xn--bcher-kva.test:" + port + "\r\n"),
              std::string::npos)
        << server.Requests()[0].Head;
}

} // namespace
} // namespace morvel
