/*
 * Computes a BLAKE2b-512 with libgcrypt from data that arrives in pieces. The constructor opens
 * one hash handle, Add feeds it in call order, and Digest reads the 64 bytes and ends the adding.
 */
#include "platform/Blake2b512Hash.h"

#include "platform/win32/Gcrypt.h"

#include <algorithm>
#include <stdexcept>

namespace morvel {

using win32::GcryptHash;

struct Blake2b512Hash::State
{
    GcryptHash hash;
    bool finished = false;
};

Blake2b512Hash::Blake2b512Hash() : state_(std::make_unique<State>())
{
    win32::StartGcrypt();
    gcry_md_hd_t hash = nullptr;
    if (gcry_md_open(&hash, GCRY_MD_BLAKE2B_512, 0) != 0)
        throw std::runtime_error("cannot compute a BLAKE2b-512: libgcrypt does not offer it");
    state_->hash.reset(hash);
}

// Defined here because the unique_ptr can only delete State where that type is complete.
Blake2b512Hash::~Blake2b512Hash() = default;

void Blake2b512Hash::Add(const char* data, std::size_t size)
{
    // libgcrypt treats a write after the digest as its own bug and ends the process.
    if (state_->finished)
        throw std::runtime_error("cannot add to a BLAKE2b-512 whose digest was taken");
    gcry_md_write(state_->hash.get(), data, size);
}

std::array<unsigned char, 64> Blake2b512Hash::Digest()
{
    // Set before the read, so that Add stays refused even when the read fails.
    state_->finished = true;
    const unsigned char* result = gcry_md_read(state_->hash.get(), GCRY_MD_BLAKE2B_512);
    if (result == nullptr)
        throw std::runtime_error("cannot compute a BLAKE2b-512");
    // libgcrypt's result lies in memory owned by the handle, so the bytes are copied out to
    // outlive it.
    std::array<unsigned char, 64> digest{};
    std::copy_n(result, digest.size(), digest.begin());
    return digest;
}

} // namespace morvel
