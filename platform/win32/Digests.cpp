#include "platform/Digests.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace morvel {

Sha256Digest Sha256Of(const char* data, std::size_t size)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        throw std::runtime_error("cannot compute a SHA-256");
    BCRYPT_HASH_HANDLE hash = nullptr;
    Sha256Digest digest{};
    bool done = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    // The call takes at most 4 GiB less one byte at a time.
    for (std::size_t offset = 0; done && offset < size;) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size - offset, 0x40000000));
        done = BCRYPT_SUCCESS(BCryptHashData(
            hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data + offset)), piece, 0));
        offset += piece;
    }
    done = done && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    if (hash != nullptr)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!done)
        throw std::runtime_error("cannot compute a SHA-256");
    return digest;
}

bool IsEd25519Signature(const Ed25519Key&, const Ed25519Signature&, const char*, std::size_t)
{
    // The system's cryptography has no Ed25519; a check the caller asked for fails rather than pass.
    throw std::runtime_error("Ed25519 signatures cannot be checked on Windows");
}

} // namespace morvel
