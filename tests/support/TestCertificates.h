#pragma once

#include "tests/support/ServerLink.h"

#include <string>

namespace morvel::test {

// A certificate authority made afresh for a test with the openssl command, in a temporary folder that
// goes with it: no key is ever kept or committed.
class TestCertificateAuthority
{
  public:
    TestCertificateAuthority();
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The authority's own certificate, for SSL_CERT_FILE.
    std::string CaFile() const { return folder_ + "/ca.pem"; }
    // A server certificate signed by this authority for the subjectAltName entries given, such as
    // "DNS:localhost,IP:127.0.0.1" (none when empty), with commonName as the subject's; one that expired
    // before it was made when asked.
    ServerCertificate Issue(const std::string& altNames, bool expired = false,
                            const std::string& commonName = "server");
    // Becomes the same authority as other, its certificate and key, for what it issues from now on. The
    // Windows tests' host needs it: Wine reads the ROOT store once per process, so every authority trusted
    // there after the first must be the first (tests/support/posix/ScriptHost.cpp).
    void BecomeCopyOf(const TestCertificateAuthority& other);

  private:
    std::string folder_;
    int issued_ = 0;
};

// Makes the client trust only the authority's certificate besides the system's, for the life of the
// object, through SSL_CERT_FILE as every OpenSSL program reads it.
class TrustedAuthority
{
  public:
    explicit TrustedAuthority(const TestCertificateAuthority& authority);
    ~TrustedAuthority();
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;
};

// Whether the client's TLS on this system speaks TLS 1.3: OpenSSL does, Wine's SChannel (8.0) does not.
bool ClientSpeaksTls13();

} // namespace morvel::test
