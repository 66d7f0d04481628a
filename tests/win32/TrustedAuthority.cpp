/*
 * Turns a base64 certificate into DER bytes and adds it to, or deletes it from, the current user's
 * ROOT store in the registry. Both public functions decode first and open the store second, so
 * text that is not base64 throws before the store is opened. The store handle sits in a
 * unique_ptr, which closes it on every way out, a throw included.
 */
#include "tests/win32/TrustedAuthority.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace morvel::test {

namespace {

std::vector<BYTE> Decode(const std::string& base64)
{
    DWORD size = 0;
    // With no buffer the call only reports the decoded size, which sizes the vector for the second
    // call: "AAEC" gives 3.
    if (!CryptStringToBinaryA(base64.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        throw std::runtime_error("the authority is not base64");
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(base64.c_str(), 0, CRYPT_STRING_BASE64, der.data(), &size, nullptr, nullptr);
    return der;
}

struct StoreCloser
{
    void operator()(void* store) const { CertCloseStore(store, 0); }
};

std::unique_ptr<void, StoreCloser> OpenRootStore()
{
    // The user's own registry store: through the system store, which Wine makes a collection with the
    // machine's, a certificate deleted stays in the registry.
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"ROOT");
    if (store == nullptr)
        throw std::runtime_error("cannot open the ROOT store: error " + std::to_string(GetLastError()));
    return std::unique_ptr<void, StoreCloser>(store);
}

} // namespace

void TrustAuthority(const std::string& base64Der)
{
    const std::vector<BYTE> der = Decode(base64Der);
    const auto store = OpenRootStore();
    // USE_EXISTING lets the call succeed when the certificate is there already, and keeps the one
    // in the store.
    if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(),
                                          static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING,
                                          nullptr))
        throw std::runtime_error("cannot add the authority to the ROOT store: error " +
                                 std::to_string(GetLastError()));
}

void UntrustAuthority(const std::string& base64Der)
{
    const std::vector<BYTE> der = Decode(base64Der);
    const auto store = OpenRootStore();
    PCCERT_CONTEXT wanted =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (wanted == nullptr)
        throw std::runtime_error("the authority is not a certificate");
    // The context built from the bytes is only the search key. A null result means the store does
    // not hold the certificate, and the function then returns without an error.
    PCCERT_CONTEXT found =
        CertFindCertificateInStore(store.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
    // Freed before the throw below, which would otherwise leak it.
    CertFreeCertificateContext(wanted);
    // Deleting frees the context found, whether it succeeds or not.
    if (found != nullptr && !CertDeleteCertificateFromStore(found))
        throw std::runtime_error("cannot remove the authority from the ROOT store: error " +
                                 std::to_string(GetLastError()));
}

} // namespace morvel::test
