/*
 * Turns the caller's check argument into a DownloadCheck and later holds the downloaded body
 * against it. FromArgument fills Value, which VerifyPin reads as a digest and VerifySignature as a
 * public key. Neither of those two looks at Of, so the caller must pick the one that matches the
 * kind. A bad argument raises std::invalid_argument, a download that fails its check
 * std::runtime_error.
 */
#include "update/DownloadCheck.h"

#include "download/AsciiText.h"
#include "platform/Digests.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

namespace morvel {

namespace {

constexpr std::string_view kSha256Name = "sha256";
constexpr std::string_view kEd25519Name = "ed25519";
constexpr std::size_t kSignatureSize = 64;

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes that hex spells, or nothing when it is not exactly 2 * size hexadecimal digits.
std::optional<std::vector<unsigned char>> FromHex(std::string_view hex, std::size_t size)
{
    // The length is settled first, so the loop can index both digits of every pair without a
    // bounds test; an odd count fails here too.
    if (hex.size() != 2 * size)
        return std::nullopt;
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return bytes;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

DownloadCheck DownloadCheck::FromArgument(std::string_view argument)
{
    DownloadCheck check;
    const std::size_t colon = argument.find(':');
    if (colon == std::string_view::npos)
        return check;
    const std::string_view name = ascii::Trim(argument.substr(0, colon));
    const std::string_view value = ascii::Trim(argument.substr(colon + 1));
    const std::string quoted = "\"" + std::string(argument.substr(0, 80)) + "\"";
    if (ascii::EqualsNoCase(name, kSha256Name))
        check.Of = Kind::Sha256;
    else if (ascii::EqualsNoCase(name, kEd25519Name))
        check.Of = Kind::Ed25519;
    else
        throw std::invalid_argument("the check " + quoted +
                                    " is none of sha256: and ed25519:; nothing is downloaded");
    // Value's own size sets the length asked for, 32 bytes or 64 digits, so the copy below fills
    // it exactly.
    const auto bytes = FromHex(value, check.Value.size());
    if (!bytes)
        throw std::invalid_argument("the check " + quoted +
                                    " is not a prefix and 64 hexadecimal digits; nothing is downloaded");
    std::copy(bytes->begin(), bytes->end(), check.Value.begin());
    return check;
}

void VerifyPin(const DownloadCheck& check, const std::array<unsigned char, 32>& digest,
               const std::string& url)
{
    if (digest != check.Value)
        throw std::runtime_error("the download from " + url + " does not have the SHA-256 it is pinned to");
}

void VerifySignature(const DownloadCheck& check, const char* body, std::size_t size,
                     std::string_view signature, const std::string& url)
{
    std::vector<unsigned char> raw(signature.begin(), signature.end());
    // Exactly 64 bytes are taken as raw before white space is looked at, because a raw signature
    // may hold bytes equal to a blank or a line feed, and stripping them would spoil it.
    if (raw.size() != kSignatureSize) {
        std::string hex;
        for (const char c : signature) {
            if (!IsSpace(c))
                hex += c;
        }
        auto decoded = FromHex(hex, kSignatureSize);
        if (!decoded)
            throw std::runtime_error("the signature " + url +
                                     ".sig is neither 64 bytes nor 128 hexadecimal digits");
        raw = std::move(*decoded);
    }

    Ed25519Signature signatureBytes{};
    std::copy(raw.begin(), raw.end(), signatureBytes.begin());
    bool valid = false;
    // A check that could not be carried out gets its own wording, apart from a signature that was
    // checked and found wrong; both raise, so a return means the signature held.
    try {
        valid = IsEd25519Signature(check.Value, signatureBytes, body, size);
    } catch (const std::runtime_error& failure) {
        throw std::runtime_error("cannot check the signature of " + url + ": " + failure.what());
    }
    if (!valid)
        throw std::runtime_error("the download from " + url +
                                 " does not carry a valid signature of the given key");
}

} // namespace morvel
