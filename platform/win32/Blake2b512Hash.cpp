#include "platform/Blake2b512Hash.h"

#include <stdexcept>

namespace morvel {

// Not built on this system yet: every use raises, so that a minisign check fails closed.
struct Blake2b512Hash::State
{
};

Blake2b512Hash::Blake2b512Hash()
{
    throw std::runtime_error("cannot compute a BLAKE2b-512: not built yet on this system");
}

Blake2b512Hash::~Blake2b512Hash() = default;

void Blake2b512Hash::Add(const char*, std::size_t)
{
    throw std::runtime_error("cannot compute a BLAKE2b-512: not built yet on this system");
}

std::array<unsigned char, 64> Blake2b512Hash::Digest()
{
    throw std::runtime_error("cannot compute a BLAKE2b-512: not built yet on this system");
}

} // namespace morvel
