#pragma once

#include <array>
#include <cstddef>

namespace morvel {

using Ed25519Key = std::array<unsigned char, 32>;
using Ed25519Signature = std::array<unsigned char, 64>;

// True when signature is key's Ed25519 signature of exactly the size bytes at data, any size; a key that
// is no point, or one of small order, signs nothing. Raises std::runtime_error when the system cannot
// check such signatures.
bool IsEd25519Signature(const Ed25519Key& key, const Ed25519Signature& signature, const char* data,
                        std::size_t size);

} // namespace morvel
