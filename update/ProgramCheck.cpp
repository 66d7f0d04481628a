/*
 * Turns a check argument into a ProgramCheck and compares a download's digest with the pinned one.
 * FromArgument splits the text at its first colon, picks the kind by the name before it and
 * decodes the value after it, as hexadecimal here or through MinisignKey. A malformed argument
 * raises std::invalid_argument, a digest that differs std::runtime_error. For minisign only the
 * key is read here; no signature is checked.
 */
#include "update/ProgramCheck.h"

#include "download/AsciiText.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

namespace morvel {

namespace {

constexpr std::string_view kSha256Name = "sha256";
constexpr std::string_view kMinisignName = "minisign";
// The bare Ed25519 check, retired: it took any bytes the key ever signed, under any name.
constexpr std::string_view kRetiredEd25519Name = "ed25519";

// The bytes that hex spells, or nothing when it is not exactly 2 * size hexadecimal digits.
std::optional<std::vector<unsigned char>> FromHex(std::string_view hex, std::size_t size)
{
    // Tested before the loop, so that hex[2 * i + 1] stays within the text.
    if (hex.size() != 2 * size)
        return std::nullopt;
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        const int high = ascii::HexDigitValue(hex[2 * i]);
        const int low = ascii::HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The high digit comes first: "4f" gives 4 * 16 + 15 = 79.
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return bytes;
}

} // namespace

ProgramCheck ProgramCheck::FromArgument(std::string_view argument)
{
    ProgramCheck check;
    const std::size_t colon = argument.find(':');
    if (colon == std::string_view::npos)
        return check;
    const std::string_view name = ascii::Trim(argument.substr(0, colon));
    const std::string_view value = ascii::Trim(argument.substr(colon + 1));
    const std::string quoted = "\"" + std::string(argument.substr(0, 80)) + "\"";
    const std::string refusal = "; nothing is downloaded";
    if (ascii::EqualsNoCase(name, kSha256Name)) {
        const auto bytes = FromHex(value, check.Digest.size());
        if (!bytes)
            throw std::invalid_argument("the check " + quoted + " is not a prefix and 64 hexadecimal digits" +
                                        refusal);
        check.Of = Kind::Sha256;
        std::copy(bytes->begin(), bytes->end(), check.Digest.begin());
        return check;
    }
    if (ascii::EqualsNoCase(name, kMinisignName)) {
        try {
            check.Key = MinisignKey::FromBase64(value);
        } catch (const std::invalid_argument& malformed) {
            // The messages of FromBase64 begin with a verb ("is not a minisign public key"), so
            // the quoted argument serves as their subject.
            throw std::invalid_argument("the check " + quoted + " " + malformed.what() + refusal);
        }
        check.Of = Kind::Minisign;
        return check;
    }
    if (ascii::EqualsNoCase(name, kRetiredEd25519Name))
        throw std::invalid_argument(
            "the check " + quoted +
            " is the retired ed25519:, which takes a release under any name; sign with "
            "minisign and pass minisign: and its public key" +
            refusal);
    // A misspelt name such as "sha265:" ends here rather than passing as no check.
    throw std::invalid_argument("the check " + quoted + " is none of sha256: and minisign:" + refusal);
}

// Compares check.Digest without looking at check.Of, so the caller must pass a check of kind
// Sha256.
void VerifyPin(const ProgramCheck& check, const std::array<unsigned char, 32>& digest, const std::string& url)
{
    if (digest != check.Digest)
        throw std::runtime_error("the download from " + url + " does not have the SHA-256 it is pinned to");
}

} // namespace morvel
