/*
 * Computes a SHA-256 piece by piece with OpenSSL: the constructor starts the digest, Add feeds it
 * and Digest ends it, each throwing when OpenSSL fails.
 */
#include "platform/Sha256Hash.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace morvel {

struct Sha256Hash::State
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256Hash::Sha256Hash() : state_(std::make_unique<State>())
{
    // A failed allocation leaves a null context, so it is checked before OpenSSL is given it.
    if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot compute a SHA-256");
}

Sha256Hash::~Sha256Hash() = default;

void Sha256Hash::Add(const char* data, std::size_t size)
{
    if (EVP_DigestUpdate(state_->context.get(), data, size) != 1)
        throw std::runtime_error("cannot compute a SHA-256");
}

std::array<unsigned char, 32> Sha256Hash::Digest()
{
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    // Finalising ends the computation: no Add or second Digest may follow on this object.
    if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("cannot compute a SHA-256");
    return digest;
}

} // namespace morvel
