// The client over TLS: the events, the failures and their messages. Which certificates are accepted is
// shown on whole update runs (tests/update/SafeTransportTest.cpp).
#include "download/HttpClient.h"
#include "download/HttpError.h"
#include "download/body/MemoryStream.h"
#include "tests/support/GetFailure.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TransferLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace morvel {
namespace {

using test::HttpReply;
using test::HttpReplyWithLength;
using test::ScriptedResponse;
using test::ScriptedServer;
using test::ServerCertificate;
using test::TestCertificateAuthority;
using namespace std::chrono_literals;

// The fixture is the observer of its GETs, and keeps what they tell but the bytes read.
class Tls : public testing::Test, public test::TransferLog
{
  protected:
    Tls() : TransferLog(Keeps::AllButReads) { http.ReadTimeout = 2s; }

    // The failure's message, or "" when the GET returned.
    std::string FailureOf(const std::string& url) { return test::GetFailure(http, url, this); }

    TestCertificateAuthority authority;
    test::TrustedAuthority trusted{authority};
    ServerCertificate certificate = authority.Issue("DNS:localhost,IP:127.0.0.1");
    SystemNetwork network;
    HttpClient http{network};
};

TEST_F(Tls, ReportsTheConnectionOnceItIsUsableAndKeepsIt)
{
    ScriptedServer server(
        {HttpReplyWithLength(200, "OK", {}, "hello"), HttpReplyWithLength(200, "OK", {}, "again")},
        certificate);
    MemoryStream first;
    MemoryStream content;
    http.Get(server.Url("/a"), first, this);
    http.Get(server.Url("/b"), content, this);
    EXPECT_EQ(content.View(), "again");
    EXPECT_EQ(events,
              (std::vector<std::string>{"Connected", "WorkBegin 5", "WorkEnd", "WorkBegin 5", "WorkEnd"}));
    EXPECT_EQ(server.ConnectionCount(), 1u);
    EXPECT_NE(server.Requests().at(0).Head.find("\r\nHost: " + server.HostAndPort() + "\r\n"),
              std::string::npos);

    EXPECT_TRUE(http.Connected());
    http.Disconnect(this);
    http.Disconnect(this);
    EXPECT_EQ(events.back(), "Disconnected");
    EXPECT_EQ(std::count(events.begin(), events.end(), "Disconnected"), 1);
    EXPECT_TRUE(server.WaitForClientClose(0, 2s));
}

// A refusal by TLS would come back on every try; a connection that breaks, TLS included once its handshake
// has held, may not.
TEST_F(Tls, FailsWithAMessageThatSaysWhyAndWhetherAnotherTryMayGetPast)
{
    TestCertificateAuthority stranger;
    struct Case
    {
        const char* name;
        ServerCertificate presented;
        std::vector<ScriptedResponse> script;
        const char* says;
        const char* kind;
    };
    const ScriptedResponse half(HttpReply(200, "OK", {{"Content-Length", "100"}}, "half"));
    const Case cases[] = {
        {"unknown issuer",
         stranger.Issue("DNS:localhost,IP:127.0.0.1"),
         {},
         "certificate is not trusted",
         "final"},
        {"other name",
         authority.Issue("DNS:other.invalid"),
         {},
         "certificate is not trusted: IP address mismatch",
         "final"},
        {"expired",
         authority.Issue("DNS:localhost,IP:127.0.0.1", true),
         {},
         "certificate has expired",
         "final"},
        {"closed in the middle of the body",
         certificate,
         {ScriptedResponse(half).Close()},
         "the connection ended after 4 of 100 bytes",
         "transient, lost"},
        // After a read that had to wait: its wait is no reason for the end.
        {"cut without the TLS close in the middle of the body",
         certificate,
         {ScriptedResponse(half).Pause(50ms).Cut()},
         "the connection ended without the TLS close",
         "transient, reset"},
        {"reset in the middle of the body",
         certificate,
         {ScriptedResponse(half).Pause(50ms).Reset()},
         "cannot read from 127.0.0.1",
         "transient, reset"},
        {"a damaged record in the middle of the body",
         certificate,
         {ScriptedResponse(half).Pause(50ms).DamagedRecord(std::string(50, 'x'))},
         "TLS error",
         "transient, lost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script, c.presented);
        const auto failure = test::GetFailureKind(http, server.Url("/f"), this);
        EXPECT_NE(failure.Message.find(c.says), std::string::npos) << failure.Message;
        EXPECT_EQ(failure.Kind, c.kind) << failure.Message;
    }
}

// A reset in the middle of a body is told over TLS as the plain socket tells it, not by what some earlier
// call of the connection left behind: whether the reset comes within one read or after several.
TEST_F(Tls, TellsAResetAsThePlainSocketDoes)
{
    const auto reason = [](const std::string& failure, const ScriptedServer& server) {
        const std::string peer = server.HostAndPort() + ": ";
        const auto at = failure.find(peer);
        return at == std::string::npos ? "no peer named in: " + failure : failure.substr(at + peer.size());
    };
    for (const std::size_t sent : {4u, 100000u, 1000000u}) {
        for (const auto pause : {0ms, 50ms}) {
            SCOPED_TRACE(std::to_string(sent) + " bytes, then a pause of " + std::to_string(pause.count()) +
                         " ms");
            const ScriptedResponse cut =
                ScriptedResponse(
                    HttpReply(200, "OK", {{"Content-Length", "4000000"}}, std::string(sent, 'x')))
                    .Pause(pause)
                    .Reset();
            ScriptedServer plain({cut});
            ScriptedServer overTls({cut}, certificate);
            const std::string plainReason = reason(FailureOf(plain.Url("/f")), plain);
            EXPECT_EQ(reason(FailureOf(overTls.Url("/f")), overTls), plainReason);
        }
    }
}

// Bytes that carry no data (the parts of a record not yet whole, key updates) do not buy a read more time,
// and the minimum rate counts the data alone; a request to renegotiate ends the connection.
TEST_F(Tls, HoldsTheReadTimeOutAndTheMinimumRateAgainstBytesWithoutData)
{
    http.ReadTimeout = 1s;
    http.MinimumBytesPerPeriod = 100;
    http.MinimumRatePeriod = 2s;
    const std::string reply = HttpReplyWithLength(200, "OK", {}, std::string(100, 'x'));
    struct Case
    {
        const char* name;
        test::TlsVersions versions;
        ScriptedResponse response;
        const char* says;
    };
    const Case cases[] = {
        {"one record, a byte of it at a time", test::TlsVersions::FromTls12,
         ScriptedResponse().TrickleRecord(reply, 100ms), "nothing came for 1000 ms"},
        {"key updates and no data", test::TlsVersions::Tls13Only, ScriptedResponse().KeyUpdates(100, 200ms),
         "nothing came for 1000 ms"},
        // Over 20 bytes on the wire for each byte of data: over 200 bytes a second, but 10 of data.
        {"a byte of data a record", test::TlsVersions::FromTls12,
         ScriptedResponse().SendInPieces(reply, 1, 100ms), "fewer than 100 bytes came in 2000 ms"},
        {"a request to renegotiate", test::TlsVersions::Tls12Only,
         ScriptedResponse().RequestRenegotiation().Send(reply),
         "the server asked to renegotiate TLS, which is refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.versions == test::TlsVersions::Tls13Only && !test::ClientSpeaksTls13())
            continue; // the client cannot meet such a peer here
        ScriptedServer server({c.response}, certificate, c.versions);
        const auto start = std::chrono::steady_clock::now();
        const std::string failure = FailureOf(server.Url("/f"));
        EXPECT_NE(failure.find(c.says), std::string::npos) << failure;
        // Well within the 10 s and more that each peer would hold a read that waited for it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
        EXPECT_FALSE(http.Connected());
    }
}

TEST_F(Tls, CountsTheHandshakeUnderTheConnectTimeOut)
{
    // A plain server never answers the client's hello.
    ScriptedServer silent({});
    http.ConnectTimeout = 300ms;
    MemoryStream content;
    EXPECT_THROW(http.Get("https://127.0.0.1:" + std::to_string(silent.Port()) + "/f", content, this),
                 HttpTimeoutError);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(http.Connected());
}

} // namespace
} // namespace morvel
