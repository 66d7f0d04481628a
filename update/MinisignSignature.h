#pragma once

#include "platform/Ed25519Check.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvel {

using MinisignKeyId = std::array<unsigned char, 8>;

// A minisign public key: the base64 text minisign prints ("RW..."), the second line of its .pub file,
// which spells "Ed", the key id and the Ed25519 key.
struct MinisignKey
{
    MinisignKeyId Id{};
    Ed25519Key Key{};

    // Raises std::invalid_argument saying what is wrong with text.
    static MinisignKey FromBase64(std::string_view text);
};

// A .minisig file as minisign writes it: an untrusted comment, the signature ("Ed": of the file's bytes,
// "ED": of their BLAKE2b-512), the trusted comment, and the global signature of the signature followed by
// the trusted comment. It is read as minisign 0.11 reads it, each line into a buffer of a fixed size, so
// that both take the same files: the first three lines must each end in "\n" within their buffer, with no
// NUL before it; a line's text ends at its first "\r" wherever it stands, the fourth's also at a NUL; the
// fourth needs no line end and what follows it is ignored; nothing else is trimmed.
struct MinisignSignature
{
    bool Prehashed = false; // "ED"
    MinisignKeyId KeyId{};
    Ed25519Signature Signature{};
    std::string TrustedComment;
    Ed25519Signature GlobalSignature{};

    // Raises MessageError saying, of the file named by shownUrl, which rule text breaks.
    static MinisignSignature Parse(std::string_view text, const std::string& shownUrl);
};

// The file name a trusted comment names: its one tab-separated "file:" field; nothing when there is none
// or more than one.
std::optional<std::string_view> SignedFileName(std::string_view trustedComment);

// Raises MessageError, naming shownUrl (the download's address), unless signature is key's, of
// signedBytes (the download's bytes for "Ed", their BLAKE2b-512 for "ED"), its global signature holds,
// and its trusted comment names fileName byte for byte.
void VerifyMinisign(const MinisignKey& key, const MinisignSignature& signature, std::string_view signedBytes,
                    std::string_view fileName, const std::string& shownUrl);

} // namespace morvel
