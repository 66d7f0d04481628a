#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace morvel {

// The BLAKE2b-512 of bytes that come in pieces, so that a download is hashed as it passes without being
// held. Raises std::runtime_error when the system cannot compute it.
class Blake2b512Hash
{
  public:
    Blake2b512Hash();
    ~Blake2b512Hash();
    Blake2b512Hash(const Blake2b512Hash&) = delete;
    Blake2b512Hash& operator=(const Blake2b512Hash&) = delete;

    void Add(const char* data, std::size_t size);
    // The digest of everything added; the hash takes nothing more afterwards.
    std::array<unsigned char, 64> Digest();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace morvel
