// Test certificates for the Windows tests: the Linux host that started the test makes them with OpenSSL
// and keeps their files, which only its servers read; trust goes into the ROOT store of the Wine prefix.
#include "tests/support/TestCertificates.h"
#include "tests/support/win32/HostLink.h"
#include "tests/win32/TrustedAuthority.h"

#include <windows.h>

#include <optional>
#include <string>

namespace morvel::test {

namespace {

// The authority trusted now, to take out of the store again; one at a time, as SSL_CERT_FILE on Linux.
std::optional<std::string> trustedBase64;

} // namespace

// folder_ is the authority's folder on the host, by which the host knows it.
TestCertificateAuthority::TestCertificateAuthority()
{
    const auto reply = AskHost({"new-authority"});
    folder_ = reply.at(0);
}

TestCertificateAuthority::~TestCertificateAuthority()
{
    // A failure to drop it costs only a folder the host removes at its end.
    try {
        AskHost({"drop-authority", folder_});
    } catch (const std::exception&) {
    }
}

ServerCertificate TestCertificateAuthority::Issue(const std::string& altNames, bool expired,
                                                  const std::string& commonName)
{
    ++issued_;
    const auto reply = AskHost({"issue", folder_, altNames, expired ? "1" : "0", commonName});
    return ServerCertificate{reply.at(0), reply.at(1)};
}

TrustedAuthority::TrustedAuthority(const TestCertificateAuthority& authority)
{
    // folder_ is the authority's folder on the host, which CaFile shows.
    const std::string file = authority.CaFile();
    trustedBase64 = AskHost({"trust", file.substr(0, file.rfind('/'))}).at(0);
    TrustAuthority(*trustedBase64);
}

TrustedAuthority::~TrustedAuthority()
{
    // A destructor cannot raise; an authority left in the store is one this run made and nobody else knows.
    try {
        UntrustAuthority(*trustedBase64);
    } catch (const std::exception&) {
    }
    trustedBase64.reset();
}

bool ClientSpeaksTls13()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

} // namespace morvel::test
