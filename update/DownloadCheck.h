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

    // Reads the third argument: "sha256:" or "ed25519:" and 64 hexadecimal digits, the name and the digits
    // of either case and with blanks around either allowed. Text with no ":" asks for no check. Text with
    // one names a check before its first ":", and a check the caller asked for must never be skipped, so an
    // unknown name ("md5:", "sha-256:", "C:\path") or a malformed value raises std::invalid_argument.
    static DownloadCheck FromArgument(std::string_view argument);
};

// Raises std::runtime_error, naming url, when the body's SHA-256, computed as it passed, is not the
// pinned one.
void VerifyPin(const DownloadCheck& check, const std::array<unsigned char, 32>& digest,
               const std::string& url);

// Raises std::runtime_error, naming url, unless signature (64 bytes, raw or as 128 hexadecimal digits with
// any white space around or between them) is the key's Ed25519 signature of body.
void VerifySignature(const DownloadCheck& check, const char* body, std::size_t size,
                     std::string_view signature, const std::string& url);

} // namespace morvel
