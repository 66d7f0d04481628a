#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace morvel {

// What a caller may ask the downloaded program to be checked against before it replaces anything: its
// SHA-256 (a pin), or an Ed25519 signature by a key, fetched from the download's URL with ".sig" added.
struct DownloadCheck
{
    enum class Kind { None, Sha256, Ed25519 };

    Kind Of = Kind::None;
    std::array<unsigned char, 32> Value{}; // the digest, or the public key

    // Reads the third argument: "sha256:" or "ed25519:" and 64 hexadecimal digits of either case. Raises
    // std::invalid_argument for one that begins with either prefix and is malformed, since a check the
    // caller asked for must never be skipped; any other text asks for no check.
    static DownloadCheck FromArgument(std::string_view argument);
};

// Raises std::runtime_error, naming url, when the body's SHA-256, computed as it passed, is not the
// pinned one.
void VerifyPin(const DownloadCheck& check, const std::array<unsigned char, 32>& digest, const std::string& url);

// Raises std::runtime_error, naming url, unless signature (64 bytes, raw or as 128 hexadecimal digits with
// any white space around or between them) is the key's Ed25519 signature of body.
void VerifySignature(const DownloadCheck& check, const char* body, std::size_t size, std::string_view signature,
                     const std::string& url);

} // namespace morvel
