#include "platform/win32/CertificateCheck.h"

#include "platform/IpAddressText.h"
#include "platform/win32/SystemText.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace morvel::win32 {

namespace {

// From wininet.h, which this file needs nothing else of.
constexpr DWORD kIgnoreCommonName = 0x00001000; // SECURITY_FLAG_IGNORE_CERT_CN_INVALID

using ChainPointer = std::unique_ptr<const CERT_CHAIN_CONTEXT, decltype(&CertFreeCertificateChain)>;

// The chain's own trust status. The SSL policy check alone is not enough: Wine's lets a chain that ends
// at an unknown issuer pass.
std::string TrustProblem(const CERT_CHAIN_CONTEXT& chain, PCCERT_CONTEXT certificate)
{
    // Revocation is not asked for, as OpenSSL does not check it by default either.
    const DWORD errors =
        chain.TrustStatus.dwErrorStatus &
        ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
    if (errors == CERT_TRUST_NO_ERROR)
        return "";
    if (errors & CERT_TRUST_IS_PARTIAL_CHAIN)
        return "unable to get local issuer certificate";
    if (errors & CERT_TRUST_IS_UNTRUSTED_ROOT)
        return chain.cChain > 0 && chain.rgpChain[0]->cElement == 1
                   ? "self-signed certificate"
                   : "unable to get local issuer certificate";
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID)
        return CertVerifyTimeValidity(nullptr, certificate->pCertInfo) < 0 ? "certificate is not yet valid"
                                                                           : "certificate has expired";
    if (errors & CERT_TRUST_IS_NOT_SIGNATURE_VALID)
        return "certificate signature failure";
    if (errors & CERT_TRUST_IS_REVOKED)
        return "certificate revoked";
    if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE)
        return "unsupported certificate purpose";
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(errors));
    return std::string("the chain does not verify (trust status ") + code + ")";
}

std::string PolicyProblem(DWORD error)
{
    switch (error) {
    case 0:
        return "";
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
        return "Hostname mismatch";
    case static_cast<DWORD>(CERT_E_EXPIRED):
        return "certificate has expired";
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
        return "unable to get local issuer certificate";
    case static_cast<DWORD>(CERT_E_WRONG_USAGE):
        return "unsupported certificate purpose";
    }
    return ErrorText(error);
}

// Whether an entry of the certificate's alternative names answers wanted; false when it has none.
template <class Wanted> bool AnyAlternativeName(PCCERT_CONTEXT certificate, const Wanted& wanted)
{
    const CERT_EXTENSION* names = CertFindExtension(
        szOID_SUBJECT_ALT_NAME2, certificate->pCertInfo->cExtension, certificate->pCertInfo->rgExtension);
    CERT_ALT_NAME_INFO* decoded = nullptr;
    DWORD size = 0;
    if (names == nullptr ||
        !CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, names->Value.pbData, names->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size))
        return false;
    bool found = false;
    for (DWORD i = 0; i < decoded->cAltEntry && !found; ++i)
        found = wanted(decoded->rgAltEntry[i]);
    LocalFree(decoded);
    return found;
}

// Whether the certificate lists address among the IP entries of its alternative names.
bool NamesAddress(PCCERT_CONTEXT certificate, const std::string& host)
{
    const std::optional<IpAddress> address = ParseIpAddress(host);
    if (!address)
        return false;
    const auto addressSize = static_cast<DWORD>(address->Size);
    return AnyAlternativeName(certificate, [&](const CERT_ALT_NAME_ENTRY& entry) {
        return entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == addressSize &&
               std::memcmp(entry.IPAddress.pbData, address->Bytes.data(), addressSize) == 0;
    });
}

// Whether the certificate names any host among its alternative names. The SSL policy falls back to the
// subject's common name when there is none, which browsers no longer accept and OpenSSL is told to skip.
bool NamesAnyHost(PCCERT_CONTEXT certificate)
{
    return AnyAlternativeName(certificate, [](const CERT_ALT_NAME_ENTRY& entry) {
        return entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME;
    });
}

} // namespace

std::string CertificateProblem(PCCERT_CONTEXT certificate, const std::string& host)
{
    char serverAuthentication[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {serverAuthentication};
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    // The server's other certificates travel in the certificate's own store and may serve as intermediates.
    if (!CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &parameters, 0,
                                 nullptr, &built))
        return "cannot build the chain: " + ErrorText(GetLastError());
    const ChainPointer chain(built, CertFreeCertificateChain);
    if (std::string problem = TrustProblem(*chain, certificate); !problem.empty())
        return problem;

    const bool isAddress = IsIpAddress(host);
    std::wstring name = Widen(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA server{};
    server.cbSize = sizeof server;
    server.dwAuthType = AUTHTYPE_SERVER;
    // The SSL policy matches names only; an address is looked up among the IP entries below.
    server.fdwChecks = isAddress ? kIgnoreCommonName : 0;
    server.pwszServerName = isAddress ? nullptr : name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &server;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
        return "cannot check the chain: " + ErrorText(GetLastError());
    if (std::string problem = PolicyProblem(status.dwError); !problem.empty())
        return problem;
    if (isAddress && !NamesAddress(certificate, host))
        return "IP address mismatch";
    if (!isAddress && !NamesAnyHost(certificate))
        return "Hostname mismatch";
    return "";
}

} // namespace morvel::win32
