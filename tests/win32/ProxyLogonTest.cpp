#include "download/HttpClient.h"
#include "download/HttpError.h"
#include "download/body/MemoryStream.h"
#include "tests/support/ScriptedServer.h"
#include "update/RunTimeSettings.h"

#include <gtest/gtest.h>

#include <string>

// The system's own logon, through SSPI, answering the scripted proxy.
namespace morvel {
namespace {

using test::HttpReplyWithLength;
using test::ScriptedServer;
using namespace std::chrono_literals;

// "NTLMSSP\0" and the message type 1, NTLM's negotiate message, in base64: the first twelve bytes of
// every first token NTLM sends.
constexpr std::string_view kNtlmNegotiate = "TlRMTVNTUAABAAAA";

TEST(SystemProxyLogon, OpensNtlmWithItsNegotiateMessage)
{
    ScriptedServer proxy(
        {HttpReplyWithLength(407, "Proxy Authentication Required", {{"Proxy-Authenticate", "NTLM"}}, "no"),
         HttpReplyWithLength(403, "Forbidden", {}, "")});
    SystemNetwork network;
    HttpClient http{network};
    ApplyRunTimeSettings(http);
    http.ReadTimeout = 5s;
    http.ProxyFor = [&](const UrlParts& url) {
        return ProxyFromEnvironment(url,
                                    [&](std::string_view name) -> std::optional<std::string> {
                                        return name == "http_proxy"
                                                   ? std::optional<std::string>(proxy.HostAndPort())
                                                   : std::nullopt;
                                    })
            .value_or(ProxyChoice{});
    };
    MemoryStream content;
    std::string failure;
    try {
        http.Get("http://updates.test/app.exe", content);
    } catch (const HttpError& error) {
        failure = error.what();
    }
    const auto requests = proxy.Requests();
    // Wine's NTLM is Samba's ntlm_auth (package winbind); without it the system has no NTLM, and the GET
    // ends with the 407 and the system's reason.
    if (requests.size() == 1 && failure.find("the system's logon could not answer") != std::string::npos) {
        EXPECT_NE(
            failure.find("answered 407 Proxy Authentication Required (it asks for NTLM, and the "
                         "system's logon could not answer: cannot log on to the proxy 127.0.0.1 by NTLM: "),
            std::string::npos)
            << failure;
        GTEST_SKIP() << failure;
    }
    ASSERT_EQ(requests.size(), 2U) << failure;
    EXPECT_NE(failure.find("answered 403 Forbidden"), std::string::npos) << failure;
    const std::string& head = requests[1].Head;
    EXPECT_NE(head.find("\r\nProxy-Authorization: NTLM " + std::string(kNtlmNegotiate)), std::string::npos)
        << head;
    EXPECT_EQ(requests[1].Connection, 0U);
}

} // namespace
} // namespace morvel
