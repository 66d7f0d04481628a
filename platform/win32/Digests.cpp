/*
 * Checks an Ed25519 signature with libgcrypt, which the first call sets up for the process. Key,
 * signature and message are each wrapped in an S-expression for gcry_pk_verify. A failed
 * verification gives false, while a failed setup, an oversized body or an expression that cannot
 * be built raises.
 */
#include "platform/Digests.h"

#include <gcrypt.h>

#include <climits>
#include <stdexcept>

namespace morvel {

bool IsEd25519Signature(const Ed25519Key& key, const Ed25519Signature& signature, const char* data,
                        std::size_t size)
{
    // The system's own cryptography has no Ed25519; libgcrypt, linked in statically, checks it.
    static const bool ready = [] {
        // The version check must come first, as it also initializes the library; the call that
        // declares initialization finished comes last.
        if (gcry_check_version(GCRYPT_VERSION) == nullptr)
            return false;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    if (!ready)
        throw std::runtime_error("the signature library cannot start");
    // The %b format takes its length as an int, so a larger size would not survive the cast below.
    if (size > static_cast<std::size_t>(INT_MAX))
        throw std::runtime_error("a body of 2 GiB or more cannot be checked against a signature here");

    gcry_sexp_t publicKey = nullptr;
    gcry_sexp_t signed_ = nullptr;
    gcry_sexp_t message = nullptr;
    const int keySize = static_cast<int>(key.size());
    // The signature is R followed by S, 32 of its 64 bytes each.
    const int half = static_cast<int>(signature.size() / 2);
    const bool built =
        gcry_sexp_build(&publicKey, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", keySize,
                        key.data()) == 0 &&
        gcry_sexp_build(&signed_, nullptr, "(sig-val (eddsa (r %b) (s %b)))", half, signature.data(), half,
                        signature.data() + half) == 0 &&
        gcry_sexp_build(&message, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(size), data) == 0;
    const bool valid = built && gcry_pk_verify(signed_, message, publicKey) == 0;
    // Released before the throw below, so that a partial build leaks nothing; expressions never
    // built are still null, which the release accepts.
    gcry_sexp_release(publicKey);
    gcry_sexp_release(signed_);
    gcry_sexp_release(message);
    if (!built)
        throw std::runtime_error("the public key is not usable");
    return valid;
}

} // namespace morvel
