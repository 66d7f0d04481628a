#pragma once

#include "update/MinisignSignature.h"

#include <array>
#include <string>
#include <string_view>

namespace morvel {

// What a caller may ask the downloaded program to be checked against before it replaces anything: its
// SHA-256 (a pin), or a minisign signature by a key, fetched from the download's URL with ".minisig" added,
// which covers the file's name as well as its bytes.
struct ProgramCheck
{
    enum class Kind { None, Sha256, Minisign };

    Kind Of = Kind::None;
    std::array<unsigned char, 32> Digest{}; // Sha256
    MinisignKey Key{};                      // Minisign

    // Reads the third argument: "sha256:" and 64 hexadecimal digits, or "minisign:" and the public key as
    // minisign prints it, the name of either case and with blanks around name and value allowed. Text
    // with no ":" asks for no check. Text with one names a check before its first ":", and a check the
    // caller asked for must never be skipped, so an unknown name ("md5:", "sha-256:", "C:\path"), the
    // retired "ed25519:", or a malformed value raises std::invalid_argument.
    static ProgramCheck FromArgument(std::string_view argument);
};

// Raises std::runtime_error, naming url, when the body's SHA-256, computed as it passed, is not the
// pinned one.
void VerifyPin(const ProgramCheck& check, const std::array<unsigned char, 32>& digest,
               const std::string& url);

} // namespace morvel
