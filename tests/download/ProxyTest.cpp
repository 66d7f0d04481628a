#include "download/HttpClient.h"
#include "download/HttpError.h"
#include "download/body/MemoryStream.h"
#include "platform/NetworkError.h"
#include "tests/support/ScriptedServer.h"
#include "update/RunTimeSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// The client through a scripted proxy: what a real proxy does, and what one that misbehaves may do.
namespace morvel::test {
namespace {

using namespace std::chrono_literals;

using Environment = std::map<std::string, std::string, std::less<>>;

// A client set up as the update run sets it up, but with its proxy variables from environment rather
// than from the process's; it keeps the route of the last request it was told.
struct ProxiedClient : TransferObserver
{
    SystemNetwork network;
    HttpClient http{network};
    Environment environment;
    std::string route;

    explicit ProxiedClient(Environment variables) : environment(std::move(variables))
    {
        ApplyRunTimeSettings(http);
        http.ProxyFor = [this](const UrlParts& url) {
            return ProxyFromEnvironment(url,
                                        [this](std::string_view name) -> std::optional<std::string> {
                                            const auto found = environment.find(name);
                                            return found == environment.end()
                                                       ? std::nullopt
                                                       : std::optional<std::string>(found->second);
                                        })
                .value_or(ProxyChoice{});
        };
        http.ReadTimeout = 2s;
    }

    // The body, or "raised: <message>".
    std::string Fetch(const std::string& url)
    {
        MemoryStream content;
        try {
            http.Get(url, content, this);
        } catch (const HttpError& error) {
            return std::string("raised: ") + error.what();
        }
        return std::string(content.View());
    }

    void OnRoute(const ProxyChoice& choice) override { route = choice.Description(); }
    void OnConnected() override {}
    void OnDisconnected() override {}
    void OnResponseBytesBegin(std::int64_t) override {}
    void OnResponseBytesRead(std::int64_t) override {}
    void OnResponseBytesEnd() override {}
};

std::string FirstLine(const std::string& head)
{
    return head.substr(0, head.find("\r\n"));
}

const std::string kBody = "the new program";

TEST(Proxy, SendsPlainHttpWholeToTheProxyWithItsCredentials)
{
    ScriptedServer proxy(
        {HttpReplyWithLength(200, "OK", {}, kBody), HttpReplyWithLength(200, "OK", {}, kBody)});
    ProxiedClient client({{"http_proxy", "http://us%40er:pa%3Ass@" + proxy.HostAndPort()}});

    EXPECT_EQ(client.Fetch("http://updates.test/dir/app.exe?v=2"), kBody);
    EXPECT_EQ(client.route, "via proxy " + proxy.HostAndPort() + " from http_proxy");
    // Another host through the same proxy takes the same connection.
    EXPECT_EQ(client.Fetch("http://other.test:8080/app.exe"), kBody);

    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(FirstLine(requests[0].Head), "GET http://updates.test/dir/app.exe?v=2 HTTP/1.1");
    EXPECT_NE(requests[0].Head.find("\r\nHost: updates.test\r\n"), std::string::npos) << requests[0].Head;
    // "us@er:pa:ss"
    EXPECT_NE(requests[0].Head.find("\r\nProxy-Authorization: Basic dXNAZXI6cGE6c3M=\r\n"), std::string::npos)
        << requests[0].Head;
    EXPECT_EQ(FirstLine(requests[1].Head), "GET http://other.test:8080/app.exe HTTP/1.1");
    EXPECT_EQ(requests[1].Connection, 0U);
}

TEST(Proxy, ChoosesAgainForEveryRedirectTarget)
{
    // The proxy sends the client to a server that no_proxy covers; that request goes direct, and its
    // answer sends it back to a host the proxy serves.
    ScriptedServer server(
        {HttpReply(302, "Found", {{"Location", "http://updates.test/final.exe"}, {"Content-Length", "0"}})});
    ScriptedServer proxy(
        {HttpReply(302, "Found", {{"Location", server.Url("/moved.exe")}, {"Content-Length", "0"}}),
         HttpReplyWithLength(200, "OK", {}, kBody)});
    // no_proxy speaks of the URL's host, never of the proxy's.
    ProxiedClient client({{"http_proxy", proxy.HostAndPort()}, {"no_proxy", "127.0.0.1"}});

    EXPECT_EQ(client.Fetch("http://updates.test/app.exe"), kBody);
    const auto proxied = proxy.Requests();
    ASSERT_EQ(proxied.size(), 2U);
    EXPECT_EQ(FirstLine(proxied[0].Head), "GET http://updates.test/app.exe HTTP/1.1");
    EXPECT_EQ(FirstLine(proxied[1].Head), "GET http://updates.test/final.exe HTTP/1.1");
    const auto direct = server.Requests();
    ASSERT_EQ(direct.size(), 1U);
    EXPECT_EQ(FirstLine(direct[0].Head), "GET /moved.exe HTTP/1.1");
    EXPECT_EQ(direct[0].Head.find("Proxy-Authorization"), std::string::npos);
}

TEST(Proxy, NeverSendsTheProxysCredentialsToAServer)
{
    ScriptedServer server({HttpReplyWithLength(200, "OK", {}, kBody)});
    ProxiedClient client({{"http_proxy", "http://user:secret@localhost:1"}, {"no_proxy", "127.0.0.0/8"}});
    EXPECT_EQ(client.Fetch(server.Url("/app.exe")), kBody);
    EXPECT_EQ(client.route, "");
    EXPECT_EQ(server.Requests().at(0).Head.find("Proxy-Authorization"), std::string::npos);
}

TEST(Proxy, AsksForATunnelToTheServerForHttps)
{
    ScriptedServer proxy(
        {HttpReply(407, "Proxy Authentication Required",
                   {{"Proxy-Authenticate", "Basic realm=\"corp\""}, {"Content-Length", "0"}})});
    ProxiedClient client({{"https_proxy", "http://user:pw@" + proxy.HostAndPort()}});
    const std::string result = client.Fetch("https://updates.test/app.exe");
    EXPECT_EQ(result,
              "raised: cannot fetch https://updates.test/app.exe: the proxy " + proxy.HostAndPort() +
                  " answered 407 Proxy Authentication Required to CONNECT updates.test:443 (it did not "
                  "take the user name and password in https_proxy)");
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].Head, "CONNECT updates.test:443 HTTP/1.1\r\n"
                                "Host: updates.test:443\r\n"
                                "User-Agent: Mozilla/4.0\r\n"
                                "Proxy-Connection: Keep-Alive\r\n"
                                "Proxy-Authorization: Basic dXNlcjpwdw==\r\n"
                                "\r\n");
}

// A host name outside ASCII reaches the proxy in its ASCII form, in the request line, Host and CONNECT,
// while the failure shows it as written.
TEST(Proxy, NamesAHostOutsideAsciiByItsAsciiForm)
{
    ScriptedServer proxy(
        {HttpReplyWithLength(200, "OK", {}, kBody), HttpReplyWithLength(403, "Forbidden", {}, "no")});
    ProxiedClient client({{"http_proxy", proxy.HostAndPort()}, {"https_proxy", proxy.HostAndPort()}});

    EXPECT_EQ(client.Fetch("http://B\u00FCcher.test:8080/app.exe"), kBody);
    EXPECT_EQ(client.Fetch("https://b\u00FCcher.test/app.exe"),
              "raised: cannot fetch https://b\u00FCcher.test/app.exe: the proxy " + proxy.HostAndPort() +
                  " answered 403 Forbidden to CONNECT xn--bcher-kva.test:443");

    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(FirstLine(requests[0].Head), "GET http://xn--bcher-kva.test:8080/app.exe HTTP/1.1");
    EXPECT_NE(requests[0].Head.find("\r\nHost: xn--bcher-kva.test:8080\r\n"), std::string::npos)
        << requests[0].Head;
    EXPECT_EQ(FirstLine(requests[1].Head), "CONNECT xn--bcher-kva.test:443 HTTP/1.1");
}

TEST(Proxy, FailsTheGetWhenTheNamedProxyCannotBeUsed)
{
    ScriptedServer server({HttpReplyWithLength(200, "OK", {}, kBody)});
    ProxiedClient client({{"all_proxy", "socks5://user:secret@" + server.HostAndPort()}});
    EXPECT_EQ(client.Fetch(server.Url("/app.exe")),
              "raised: cannot fetch " + server.Url("/app.exe") +
                  ": cannot use the proxy in all_proxy: the scheme socks5:// is not supported, only http://");
    EXPECT_EQ(server.ConnectionCount(), 0U);
}

// What no proxy should do, each of which must fail the GET, within the usual bounds.
TEST(Proxy, FailsTheGetOnAMisbehavingProxy)
{
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    struct Row
    {
        const char* name;
        std::string url;
        ScriptedResponse answer;
        std::string failure; // a part of the message
    };
    const std::vector<Row> rows = {
        {"a tunnel's answer with a body", "https://updates.test/app.exe",
         HttpReplyWithLength(200, "OK", {}, "<html>welcome</html>"), "sent 20 bytes after its answer"},
        {"bytes before TLS", "https://updates.test/app.exe",
         ScriptedResponse(established + "\x16\x03\x03").Pause(2s), "sent 3 bytes after its answer"},
        {"a tunnel's answer then plain text", "https://updates.test/app.exe",
         ScriptedResponse(established).Pause(200ms).Send("HTTP/1.1 200 OK\r\n\r\nhello").Close(),
         "updates.test:443 through the proxy 127.0.0.1:"},
        {"a tunnel that closes", "https://updates.test/app.exe", ScriptedResponse(established).Close(),
         "updates.test:443 through the proxy 127.0.0.1:"},
        {"a refusal to CONNECT", "https://updates.test/app.exe",
         HttpReplyWithLength(403, "Forbidden", {}, "no"),
         "answered 403 Forbidden to CONNECT updates.test:443"},
        {"credentials asked for again and again", "http://updates.test/app.exe",
         HttpReplyWithLength(407, "Proxy Authentication Required",
                             {{"Proxy-Authenticate", "Basic realm=\"x\""}}, "no"),
         "answered 407 Proxy Authentication Required (it asks for credentials, which the proxy URL in "
         "all_proxy "
         "does not give)"},
        {"a close in the middle of a body", "http://updates.test/app.exe",
         ScriptedResponse(HttpReply(200, "OK", {{"Content-Length", "1000"}}, std::string(500, 'x'))).Close(),
         "the connection ended after 500 of 1000 bytes"},
        {"a close before its answer to CONNECT ends", "https://updates.test/app.exe",
         ScriptedResponse("HTTP/1.1 200 Connection est").Close(),
         "closed the connection before the end of its answer"},
        {"a huge answer head", "https://updates.test/app.exe",
         ScriptedResponse("HTTP/1.1 200 OK\r\n")
             .SendRepeated("X-Padding: " + std::string(1000, 'p') + "\r\n", 2000),
         "gave no answer that can be read"},
        {"an answer head that trickles", "https://updates.test/app.exe",
         ScriptedResponse().SendInPieces(
             "HTTP/1.1 200 Connection established\r\nX-Slow: " + std::string(200, 's'), 1, 100ms),
         "bytes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One answer per request: a client that asked again would be answered by nothing.
        ScriptedServer proxy({row.answer});
        ProxiedClient client({{"all_proxy", proxy.HostAndPort()}});
        client.http.MinimumBytesPerPeriod = 100;
        client.http.MinimumRatePeriod = 1s;
        const std::string result = client.Fetch(row.url);
        EXPECT_TRUE(result.starts_with("raised: ")) << result;
        EXPECT_NE(result.find(row.failure), std::string::npos) << result;
        EXPECT_EQ(proxy.Requests().size(), 1U);
    }
}

// What a proxy answers for itself is the route refusing, which no wait for the server changes; what it
// passes on is the server's answer.
TEST(Proxy, TellsItsOwnRefusalFromTheServersAnswer)
{
    struct Row
    {
        const char* name;
        std::string url;
        std::string answer;
        int code;
        bool proxyRefusal;
        std::optional<std::chrono::seconds> retryAfter = std::nullopt;
    };
    const std::vector<Row> rows = {
        {"a tunnel refused", "https://updates.test/app.exe", HttpReplyWithLength(403, "Forbidden", {}, "no"),
         403, true},
        {"a tunnel to a server the proxy cannot reach", "https://updates.test/app.exe",
         HttpReplyWithLength(503, "Service Unavailable", {{"Retry-After", "5"}}, ""), 503, true, 5s},
        {"a 407 for a request it takes whole", "http://updates.test/app.exe",
         HttpReplyWithLength(407, "Proxy Authentication Required", {}, ""), 407, true},
        {"a server's 503 passed on", "http://updates.test/app.exe",
         HttpReplyWithLength(503, "Service Unavailable", {{"Retry-After", "5"}}, ""), 503, false, 5s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer proxy({row.answer});
        ProxiedClient client({{"all_proxy", proxy.HostAndPort()}});
        MemoryStream content;
        try {
            client.http.Get(row.url, content);
            ADD_FAILURE() << "Get returned";
        } catch (const HttpStatusError& error) {
            EXPECT_EQ(error.Code(), row.code);
            EXPECT_EQ(error.ProxyRefusal(), row.proxyRefusal);
            EXPECT_EQ(error.RetryAfter(), row.retryAfter);
        }
    }
}

// A logon with fixed tokens in place of the system's: "token-1" first, then "token-for-" and the
// challenge it answers; it records what it was asked.
struct FakeLogons
{
    std::vector<std::string> started; // "scheme host"
    std::vector<std::string> challenges;
    std::vector<std::string> systemCannot; // schemes whose start raises, as the system's does without
                                           // credentials for them

    ProxyLogonStarter Starter()
    {
        return [this](std::string_view scheme, const std::string& host) -> std::unique_ptr<ProxyLogon> {
            started.push_back(std::string(scheme) + " " + host);
            if (std::ranges::find(systemCannot, scheme) != systemCannot.end())
                throw NetworkError("no credentials for " + std::string(scheme));
            return std::make_unique<Logon>(*this);
        };
    }

    struct Logon final : ProxyLogon
    {
        explicit Logon(FakeLogons& owner) : logons(owner) {}
        std::string FirstToken() override { return "token-1"; }
        std::optional<std::string> NextToken(std::string_view challenge) override
        {
            logons.challenges.emplace_back(challenge);
            return "token-for-" + std::string(challenge);
        }
        FakeLogons& logons;
    };
};

std::string ProxyAuthorizationOf(const std::string& head)
{
    const std::string name = "\r\nProxy-Authorization: ";
    const auto begin = head.find(name);
    if (begin == std::string::npos)
        return "";
    const auto value = begin + name.size();
    return head.substr(value, head.find("\r\n", value) - value);
}

std::string AskFor(std::vector<std::pair<std::string, std::string>> authenticate,
                   std::string_view body = "no")
{
    return HttpReplyWithLength(407, "Proxy Authentication Required", authenticate, body);
}

// A proxy that asks for Negotiate or NTLM is answered leg by leg on the one connection, over a tunnel
// and for a request it takes whole, until it answers otherwise or the logon cannot go on.
TEST(ProxyLogon, AnswersAProxyThatAsksForTheSignedInUsersLogon)
{
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    // The script holds no server behind the tunnel: TLS fails, naming the URL's server through the proxy.
    const std::string tunnelled = "updates.test:443 through the proxy 127.0.0.1:";
    const ScriptedResponse ntlm = AskFor({{"Proxy-Authenticate", "NTLM"}});
    const ScriptedResponse challenge = AskFor({{"Proxy-Authenticate", "NTLM Q2hhbGxlbmdl"}});
    const ScriptedResponse negotiateOrNtlm = AskFor({{"Proxy-Authenticate", "NTLM"},
                                                     {"Proxy-Authenticate", "Basic realm=\"x\""},
                                                     {"Proxy-Authenticate", "Negotiate"}});
    struct Row
    {
        const char* name;
        std::string url;
        std::vector<ScriptedResponse> script;
        std::vector<std::string> sent; // Proxy-Authorization of each request, "" for none
        std::string outcome;           // the body, or a part of the failure
        std::vector<std::string> started = {};
        std::string variable = "all_proxy";
        std::vector<std::string> systemCannot = {};
    };
    const std::vector<Row> rows = {
        {"NTLM through a tunnel",
         "https://updates.test/app.exe",
         {ntlm, challenge, ScriptedResponse(established).Close()},
         {"", "NTLM token-1", "NTLM token-for-Q2hhbGxlbmdl"},
         tunnelled,
         {"NTLM 127.0.0.1"}},
        {"NTLM for a request the proxy takes whole",
         "http://updates.test/app.exe",
         {ntlm, challenge, HttpReplyWithLength(200, "OK", {}, kBody)},
         {"", "NTLM token-1", "NTLM token-for-Q2hhbGxlbmdl"},
         kBody,
         {"NTLM 127.0.0.1"}},
        {"Negotiate before NTLM",
         "https://updates.test/app.exe",
         {negotiateOrNtlm, ScriptedResponse(established).Close()},
         {"", "Negotiate token-1"},
         tunnelled,
         {"Negotiate 127.0.0.1"}},
        {"a proxy that keeps asking",
         "http://updates.test/app.exe",
         {ntlm, challenge, challenge, challenge, challenge},
         {"", "NTLM token-1", "NTLM token-for-Q2hhbGxlbmdl", "NTLM token-for-Q2hhbGxlbmdl"},
         "answered 407 Proxy Authentication Required (it asked again after 3 answers by NTLM with the "
         "signed-in user's logon)",
         {"NTLM 127.0.0.1"}},
        {"a proxy that refuses the logon",
         "https://updates.test/app.exe",
         {ntlm, challenge, ntlm, ntlm},
         {"", "NTLM token-1", "NTLM token-for-Q2hhbGxlbmdl"},
         "answered 407 Proxy Authentication Required to CONNECT updates.test:443 (it refused the signed-in "
         "user's logon by NTLM)",
         {"NTLM 127.0.0.1"}},
        {"a proxy that offers Basic alone",
         "https://updates.test/app.exe",
         {AskFor({{"Proxy-Authenticate", "Basic realm=\"x\""}}), ntlm},
         {""},
         "(it asks for credentials, which the proxy URL in all_proxy does not give)"},
        {"credentials in the proxy URL",
         "http://updates.test/app.exe",
         {ntlm, ntlm},
         {"Basic dTpw"},
         "(it did not take the user name and password in http_proxy)",
         {},
         "http_proxy"},
        {"a system that cannot log on",
         "https://updates.test/app.exe",
         {negotiateOrNtlm, ntlm},
         {""},
         "(it asks for Negotiate or NTLM, and the system's logon could not answer: no credentials for "
         "Negotiate; no credentials for NTLM)",
         {"Negotiate 127.0.0.1", "NTLM 127.0.0.1"},
         "all_proxy",
         {"Negotiate", "NTLM"}},
        {"NTLM where the system cannot begin Negotiate",
         "http://updates.test/app.exe",
         {negotiateOrNtlm, challenge, HttpReplyWithLength(200, "OK", {}, kBody)},
         {"", "NTLM token-1", "NTLM token-for-Q2hhbGxlbmdl"},
         kBody,
         {"Negotiate 127.0.0.1", "NTLM 127.0.0.1"},
         "all_proxy",
         {"Negotiate"}},
        {"a 407 that ends the connection",
         "http://updates.test/app.exe",
         {AskFor({{"Proxy-Authenticate", "NTLM"}, {"Proxy-Connection", "close"}}), ntlm},
         {""},
         "(it asks for NTLM, whose logon must go on one connection, and the proxy ends the connection "
         "after its answer)",
         {"NTLM 127.0.0.1"}},
        {"a tunnel's 407 that ends the connection",
         "https://updates.test/app.exe",
         {AskFor({{"Proxy-Authenticate", "NTLM"}, {"Connection", "close"}}), ntlm},
         {""},
         "whose logon must go on one connection, and the proxy ends the connection after its answer",
         {"NTLM 127.0.0.1"}},
        {"a tunnel's 407 with a chunked body",
         "https://updates.test/app.exe",
         {HttpReply(407, "Proxy Authentication Required",
                    {{"Proxy-Authenticate", "NTLM"}, {"Transfer-Encoding", "chunked"}}, ChunkedBody({"no"})),
          ntlm},
         {""},
         "the end of the proxy's answer cannot be told",
         {"NTLM 127.0.0.1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer proxy(row.script);
        const std::string credentials = row.variable == "http_proxy" ? "u:p@" : "";
        ProxiedClient client(Environment{{row.variable, "http://" + credentials + proxy.HostAndPort()}});
        FakeLogons logons;
        logons.systemCannot = row.systemCannot;
        client.http.StartProxyLogon = logons.Starter();

        const std::string result = client.Fetch(row.url);
        EXPECT_NE(result.find(row.outcome), std::string::npos) << result;
        // The tokens go to the proxy alone, never into a message.
        EXPECT_EQ(result.find("token-"), std::string::npos) << result;
        EXPECT_EQ(logons.started, row.started);
        const auto requests = proxy.Requests();
        std::vector<std::string> sent;
        for (const auto& request : requests) {
            sent.push_back(ProxyAuthorizationOf(request.Head));
            EXPECT_EQ(request.Connection, 0U) << "every leg on the one connection";
        }
        EXPECT_EQ(sent, row.sent);
    }
}

} // namespace
} // namespace morvel::test
