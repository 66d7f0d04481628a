/*
 * Computes a SHA-256 over data given in pieces, using the system's cryptography library (CNG). The
 * constructor opens the algorithm and a hash object, Add feeds that object and Digest finishes it.
 * A finished hash object takes no more data, so each Sha256Hash gives one digest.
 */
#include "platform/Sha256Hash.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

namespace morvel {

struct Sha256Hash::State
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;

    ~State()
    {
        // The hash is destroyed before the provider that made it. The null checks cover a
        // constructor that failed halfway.
        if (hash != nullptr)
            BCryptDestroyHash(hash);
        if (algorithm != nullptr)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256Hash::Sha256Hash() : state_(std::make_unique<State>())
{
    if (!BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("cannot compute a SHA-256");
}

Sha256Hash::~Sha256Hash() = default;

void Sha256Hash::Add(const char* data, std::size_t size)
{
    // One call takes at most 4 GiB less one byte.
    for (std::size_t offset = 0; offset < size;) {
        // Pieces of at most 1 GiB fit a ULONG: 2.5 GiB goes in as 1, 1 and 0.5.
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size - offset, 0x40000000));
        if (!BCRYPT_SUCCESS(BCryptHashData(
                state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data + offset)), piece, 0)))
            throw std::runtime_error("cannot compute a SHA-256");
        offset += piece;
    }
}

std::array<unsigned char, 32> Sha256Hash::Digest()
{
    std::array<unsigned char, 32> digest{};
    if (!BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0)))
        throw std::runtime_error("cannot compute a SHA-256");
    return digest;
}

} // namespace morvel
