#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WorkFolder.h"
#include "tests/update/QuietUpdateRun.h"

#include "download/HttpClient.h"
#include "download/HttpLimits.h"
#include "update/UpdateSequence.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>

namespace morvel::test {
namespace {

std::string Hex(const unsigned char* bytes, std::size_t size)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// A well-formed minisign public key, for runs that end before any signature is checked.
const std::string kSomeMinisignKey = "minisign:RWQBAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJico";

std::string Sha256Hex(const std::string& data)
{
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    return Hex(digest, size);
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

const std::string kOld = "#!/bin/sh\necho old\n";
const std::string kNew = "#!/bin/sh\necho the new version, longer than the old\n";

// The certificate a server of a case presents; Plain serves http.
enum class Cert { Plain, NameAndIp, NameOnly, CommonNameOnly, WrongName, Expired, UnknownIssuer };

TEST(SafeTransport, InstallsOnlyWhatCameVerifiedFromTheServerAskedFor)
{
    TestCertificateAuthority authority;
    TestCertificateAuthority stranger;
    const TrustedAuthority trusted(authority);
    const ServerCertificate nameAndIp = authority.Issue("DNS:localhost,IP:127.0.0.1");
    const ServerCertificate nameOnly = authority.Issue("DNS:localhost");
    const ServerCertificate commonNameOnly = authority.Issue("", false, "localhost");
    const ServerCertificate wrongName = authority.Issue("DNS:other.invalid,IP:10.9.9.9");
    const ServerCertificate expired = authority.Issue("DNS:localhost,IP:127.0.0.1", true);
    const ServerCertificate unknownIssuer = stranger.Issue("DNS:localhost,IP:127.0.0.1");
    std::string changed = kNew;
    changed[10] ^= 1;

    using Script = std::function<std::vector<ScriptedResponse>(const std::string& otherUrl)>;
    const Script ok = [](const std::string&) {
        return std::vector<ScriptedResponse>{HttpReplyWithLength(200, "OK", {}, kNew)};
    };
    auto redirectTo = [](std::string path) -> Script {
        return [=](const std::string& other) {
            return std::vector<ScriptedResponse>{
                HttpReplyWithLength(302, "Found", {{"Location", other + path}}, "")};
        };
    };
    const Script none = [](const std::string&) { return std::vector<ScriptedResponse>{}; };

    struct Case
    {
        const char* name;
        Cert cert; // of the server the URL names
        const char* host;
        Script script;
        std::string check;
        Cert otherCert; // of a second server, which redirects may name
        Script other;
        bool updated;              // else the old program is kept and started again
        std::size_t requests;      // that reached the server the URL names
        std::size_t otherRequests; // that reached the second one
        std::size_t connections = 1;
    };
    const Case cases[] = {
        {"good certificate by name", Cert::NameAndIp, "localhost", ok, "", Cert::Plain, none, true, 1, 0},
        {"good certificate by IP address", Cert::NameAndIp, "127.0.0.1", ok, "", Cert::Plain, none, true, 1,
         0},
        {"certificate of an unknown issuer", Cert::UnknownIssuer, "localhost", ok, "", Cert::Plain, none,
         false, 0, 0},
        {"certificate for another name", Cert::WrongName, "localhost", ok, "", Cert::Plain, none, false, 0,
         0},
        {"certificate without the IP address", Cert::NameOnly, "127.0.0.1", ok, "", Cert::Plain, none, false,
         0, 0},
        {"certificate naming the host only as its common name", Cert::CommonNameOnly, "localhost", ok, "",
         Cert::Plain, none, false, 0, 0},
        {"expired certificate", Cert::Expired, "localhost", ok, "", Cert::Plain, none, false, 0, 0},
        {"plain http to a TLS server", Cert::NameAndIp, "plain:127.0.0.1", ok, "", Cert::Plain, none, false,
         0, 0},
        {"https redirected to http is refused", Cert::NameAndIp, "localhost", redirectTo("/new.exe"), "",
         Cert::Plain, ok, false, 1, 0},
        {"https redirected to https on another port", Cert::NameAndIp, "localhost", redirectTo("/new.exe"),
         "", Cert::NameAndIp, ok, true, 1, 1},
        {"http redirected to https", Cert::Plain, "127.0.0.1", redirectTo("/new.exe"), "", Cert::NameAndIp,
         ok, true, 1, 1},
        {"keep-alive over TLS across a redirect on the same host", Cert::NameAndIp, "localhost",
         [](const std::string&) {
             return std::vector<ScriptedResponse>{
                 HttpReplyWithLength(302, "Found", {{"Location", "/dir/moved.exe"}}, "moved"),
                 HttpReplyWithLength(200, "OK", {}, kNew)};
         },
         "", Cert::Plain, none, true, 2, 0},
        // A connection lost before the body is whole is tried again, up to the four tries of a run.
        {"TLS closed in the middle of a declared length", Cert::NameAndIp, "localhost",
         [](const std::string&) {
             return std::vector<ScriptedResponse>{
                 ScriptedResponse(HttpReply(200, "OK", {{"Content-Length", "1000"}}, kNew)).Close()};
         },
         "", Cert::Plain, none, false, 4, 0, 4},
        {"pin matches", Cert::Plain, "127.0.0.1", ok, "sha256:" + Sha256Hex(kNew), Cert::Plain, none, true, 1,
         0},
        {"pin matches in capitals", Cert::NameAndIp, "localhost", ok, "sha256:" + Upper(Sha256Hex(kNew)),
         Cert::Plain, none, true, 1, 0},
        {"pin differs", Cert::Plain, "127.0.0.1", ok, "sha256:" + Sha256Hex(changed), Cert::Plain, none,
         false, 1, 0},
        {"pin one digit short", Cert::Plain, "127.0.0.1", ok, "sha256:" + Sha256Hex(kNew).substr(1),
         Cert::Plain, none, false, 0, 0},
        {"pin with a non-hexadecimal digit", Cert::Plain, "127.0.0.1", ok,
         "sha256:" + Sha256Hex(kNew).substr(1) + "g", Cert::Plain, none, false, 0, 0},
        {"key malformed", Cert::Plain, "127.0.0.1", ok, "minisign:abc", Cert::Plain, none, false, 0, 0},
        {"the retired ed25519: check", Cert::Plain, "127.0.0.1", ok, "ed25519:" + Sha256Hex(kNew),
         Cert::Plain, none, false, 0, 0},
        {"third argument without a colon ignored", Cert::Plain, "127.0.0.1", ok,
         "sha256" + Sha256Hex(changed), Cert::Plain, none, true, 1, 0},
        // A check's name is read whatever its case and the blanks around it; any other name before a colon
        // stops the run before the GET, so that no slip of the caller's hand turns a check off.
        {"pin named in capitals", Cert::Plain, "127.0.0.1", ok, "SHA256:" + Sha256Hex(kNew), Cert::Plain,
         none, true, 1, 0},
        {"pin named in mixed case, body differs", Cert::Plain, "127.0.0.1", ok,
         "Sha256:" + Sha256Hex(changed), Cert::Plain, none, false, 1, 0},
        {"pin with blanks around its name and value, body differs", Cert::Plain, "127.0.0.1", ok,
         " sha256\t: " + Sha256Hex(changed) + " ", Cert::Plain, none, false, 1, 0},
        {"unknown name with a dash", Cert::Plain, "127.0.0.1", ok, "sha-256:" + Sha256Hex(kNew), Cert::Plain,
         none, false, 0, 0},
        {"unknown name", Cert::Plain, "127.0.0.1", ok, "md5:0123456789abcdef0123456789abcdef", Cert::Plain,
         none, false, 0, 0},
        {"unknown name with an underscore", Cert::Plain, "127.0.0.1", ok, "sha_256:" + Sha256Hex(kNew),
         Cert::Plain, none, false, 0, 0},
        {"one letter and nothing more", Cert::Plain, "127.0.0.1", ok, "x:", Cert::Plain, none, false, 0, 0},
        {"a drive path", Cert::Plain, "127.0.0.1", ok, "C:\\updates\\app.exe", Cert::Plain, none, false, 0,
         0},
        {"a colon alone", Cert::Plain, "127.0.0.1", ok, ":", Cert::Plain, none, false, 0, 0},
    };

    auto certificate = [&](Cert cert) -> const ServerCertificate* {
        switch (cert) {
        case Cert::Plain:
            return nullptr;
        case Cert::NameAndIp:
            return &nameAndIp;
        case Cert::NameOnly:
            return &nameOnly;
        case Cert::CommonNameOnly:
            return &commonNameOnly;
        case Cert::WrongName:
            return &wrongName;
        case Cert::Expired:
            return &expired;
        case Cert::UnknownIssuer:
            return &unknownIssuer;
        }
        return nullptr;
    };
    auto start = [&](Cert cert, std::vector<ScriptedResponse> script) {
        const ServerCertificate* presented = certificate(cert);
        return presented != nullptr ? std::make_unique<ScriptedServer>(std::move(script), *presented)
                                    : std::make_unique<ScriptedServer>(std::move(script));
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        WorkFolder::Write("app.exe", kOld, 0755);
        const auto other = start(c.otherCert, c.other(""));
        const std::string otherUrl =
            (c.otherCert == Cert::Plain ? "http://localhost:" : "https://localhost:") +
            std::to_string(other->Port());
        const auto server = start(c.cert, c.script(otherUrl));
        std::string host = c.host;
        const bool plainToTls = host.starts_with("plain:");
        const bool tls = c.cert != Cert::Plain && !plainToTls;
        if (plainToTls)
            host = host.substr(6);

        QuietUpdateRun run;
        run.http.ReadTimeout = std::chrono::milliseconds(2000);
        const LaunchSettings settings{(tls ? "https://" : "http://") + host + ":" +
                                          std::to_string(server->Port()) + "/dir",
                                      "app.2.exe", c.check};
        const std::string record = run.Run(settings).Line();

        EXPECT_EQ(WorkFolder::Read("app.exe"), c.updated ? kNew : kOld);
        EXPECT_EQ(WorkFolder::Read("app.bak"), c.updated ? std::optional(kOld) : std::nullopt);
        EXPECT_EQ(run.launcher.started, std::vector<std::optional<std::string>>{c.updated ? kNew : kOld});
        EXPECT_EQ(WorkFolder::Listing().size(), c.updated ? 2u : 1u) << "a temporary file was left";
        EXPECT_EQ(server->Requests().size(), c.requests);
        EXPECT_EQ(other->Requests().size(), c.otherRequests);
        const bool checkAsked = c.check.find(':') != std::string::npos;
        EXPECT_EQ(record.find("; not checked;") != std::string::npos, !checkAsked) << record;
        if (checkAsked && c.requests == 0) {
            EXPECT_TRUE(record.starts_with("update failed: the check \"")) << record;
        }
        if (c.requests == 2 && c.check.empty()) {
            EXPECT_EQ(server->ConnectionCount(), 1u) << "the TLS connection was not kept across the redirect";
        }
    }
}

TEST(SafeTransport, ASignatureFetchThatBringsNothingSaysSo)
{
    const auto loop = HttpReplyWithLength(302, "Found", {{"Location", "/dir/app.2.exe.minisig"}}, "");
    const struct
    {
        const char* name;
        std::vector<ScriptedResponse> afterTheFile;
    } cases[] = {
        {"an empty answer", {HttpReplyWithLength(200, "OK", {}, "")}},
        {"redirects up to the limit", std::vector<ScriptedResponse>(kDefaultRedirectMaximum, loop)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        WorkFolder::Write("app.exe", kOld, 0755);
        std::vector<ScriptedResponse> script{HttpReplyWithLength(200, "OK", {}, kNew)};
        script.insert(script.end(), c.afterTheFile.begin(), c.afterTheFile.end());
        ScriptedServer server(script);
        // With a password in the address, which the failure must not show.
        std::string urlBase = server.Url("/dir");
        urlBase.insert(urlBase.find("//") + 2, "alice:s3cret@");
        const LaunchSettings settings{urlBase, "app.2.exe", kSomeMinisignKey};

        QuietUpdateRun run;
        const RunRecord record = run.Run(settings);

        std::string shown = server.Url("/dir");
        shown.insert(shown.find("//") + 2, "alice:***@");
        EXPECT_EQ(record.Failure, "nothing fetched from " + shown + "/app.2.exe.minisig");
        EXPECT_EQ(WorkFolder::Read("app.exe"), kOld);
    }
}

} // namespace
} // namespace morvel::test
