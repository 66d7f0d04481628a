/*
 * Checks an Ed25519 signature over data held whole in memory, with OpenSSL.
 */
#include "platform/Digests.h"

#include <memory>
#include <openssl/evp.h>
#include <stdexcept>

namespace morvel {

bool IsEd25519Signature(const Ed25519Key& key, const Ed25519Signature& signature, const char* data,
                        std::size_t size)
{
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest type stays null because Ed25519 does its own hashing.
    if (!publicKey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        throw std::runtime_error("the public key is not usable");
    // Only 1 means a match; 0 and negative results, errors among them, all come out as false
    // rather than raising.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(data), size) == 1;
}

} // namespace morvel
