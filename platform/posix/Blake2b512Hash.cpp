/*
 * Feeds bytes piece by piece into an OpenSSL digest context and gives their 64-byte BLAKE2b-512.
 * The constructor readies the context, Add takes the data in order, and Digest closes the sum. A
 * flag shared through State makes a later Add raise.
 */
#include "platform/Blake2b512Hash.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace morvel {

struct Blake2b512Hash::State
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    bool finished = false;
};

Blake2b512Hash::Blake2b512Hash() : state_(std::make_unique<State>())
{
    if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_blake2b512(), nullptr) != 1)
        throw std::runtime_error("cannot compute a BLAKE2b-512");
}

Blake2b512Hash::~Blake2b512Hash() = default;

void Blake2b512Hash::Add(const char* data, std::size_t size)
{
    if (state_->finished)
        throw std::runtime_error("cannot add to a BLAKE2b-512 once it is computed");
    if (EVP_DigestUpdate(state_->context.get(), data, size) != 1)
        throw std::runtime_error("cannot compute a BLAKE2b-512");
}

std::array<unsigned char, 64> Blake2b512Hash::Digest()
{
    std::array<unsigned char, 64> digest{};
    unsigned int length = 0;
    // Set before the final step, so that a Digest that raises still leaves the object closed to
    // Add.
    state_->finished = true;
    if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("cannot compute a BLAKE2b-512");
    return digest;
}

} // namespace morvel
