#include "tests/support/TestCertificates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace morvel::test {

namespace {

void Run(const std::string& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("test certificates: this failed: " + command);
}

// P-256 keys for the servers: quick to make, and every TLS library speaks them.
const char* const kNewKey = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
// RSA for the authorities, whose signatures have one length. Wine (8.0) refuses an ECDSA signature whose r
// or s has a leading zero byte, about one certificate in 128 of a P-256 authority: a Windows test then
// failed with "certificate signature failure" by chance, and passed when run again.
const char* const kNewAuthorityKey = "-newkey rsa:2048 -nodes";

} // namespace

TestCertificateAuthority::TestCertificateAuthority()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "morvel-ca-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("test certificates: cannot make a folder");
    folder_ = pattern;
    // A name of its own: a client that looks an issuer up by name (SChannel under Wine does) must never
    // find another authority's certificate under it, which it would take for a bad signature. The ones
    // trusted later become copies of the first (BecomeCopyOf), name and all.
    const std::string name = "Morvel test authority " + std::filesystem::path(folder_).filename().string();
    Run("openssl req -x509 " + std::string(kNewAuthorityKey) + " -keyout " + folder_ + "/ca.key -out " +
        CaFile() + " -days 2 -subj '/CN=" + name +
        "' -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign");
}

TestCertificateAuthority::~TestCertificateAuthority()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

ServerCertificate TestCertificateAuthority::Issue(const std::string& altNames, bool expired,
                                                  const std::string& commonName)
{
    const std::string base = folder_ + "/server" + std::to_string(++issued_);
    const std::string extensions = base + ".ext";
    std::ofstream(extensions) << (altNames.empty() ? "" : "subjectAltName=" + altNames + "\n")
                              << "basicConstraints=CA:FALSE\n";
    Run("openssl req -new " + std::string(kNewKey) + " -keyout " + base + ".key -out " + base +
        ".csr -subj /CN=" + commonName);
    // A negative validity puts the end before the start: the certificate has expired when made.
    Run("openssl x509 -req -in " + base + ".csr -CA " + CaFile() + " -CAkey " + folder_ +
        "/ca.key -CAcreateserial -days " + (expired ? "-1" : "2") + " -extfile " + extensions + " -out " +
        base + ".pem");
    return ServerCertificate{base + ".pem", base + ".key"};
}

void TestCertificateAuthority::BecomeCopyOf(const TestCertificateAuthority& other)
{
    namespace fs = std::filesystem;
    const auto overwrite = fs::copy_options::overwrite_existing;
    fs::copy_file(other.CaFile(), CaFile(), overwrite);
    fs::copy_file(other.folder_ + "/ca.key", folder_ + "/ca.key", overwrite);
}

TrustedAuthority::TrustedAuthority(const TestCertificateAuthority& authority)
{
    ::setenv("SSL_CERT_FILE", authority.CaFile().c_str(), 1);
}

TrustedAuthority::~TrustedAuthority()
{
    ::unsetenv("SSL_CERT_FILE");
}

bool ClientSpeaksTls13()
{
    return true;
}

} // namespace morvel::test
