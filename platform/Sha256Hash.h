#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace morvel {

// The SHA-256 of bytes that come in pieces, so that a download is hashed as it passes without being
// held. Raises std::runtime_error when the system cannot compute it.
class Sha256Hash
{
  public:
    Sha256Hash();
    ~Sha256Hash();
    Sha256Hash(const Sha256Hash&) = delete;
    Sha256Hash& operator=(const Sha256Hash&) = delete;

    void Add(const char* data, std::size_t size);
    // The digest of everything added; the hash takes nothing more afterwards.
    std::array<unsigned char, 32> Digest();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace morvel
