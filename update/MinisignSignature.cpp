#include "update/MinisignSignature.h"

#include <algorithm>
#include <stdexcept>

namespace morvel {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kFileField = "file:";
// minisign reads the untrusted comment's line into 1024 bytes, its line end and a terminator included,
// and refuses a longer one; so does this reader, so that both agree on every file.
constexpr std::size_t kUntrustedLineMaximum = 1022;
constexpr std::size_t kKeySize = 2 + 8 + 32;
constexpr std::size_t kSignatureLineSize = 2 + 8 + 64;

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The size bytes that text spells in base64 with its "=" padding, or nothing. As minisign, the unused low
// bits of the last digit are not looked at: the bytes, not their spelling, are what is checked.
std::optional<std::vector<unsigned char>> FromBase64(std::string_view text, std::size_t size)
{
    if (text.size() != (size + 2) / 3 * 4)
        return std::nullopt;
    const std::size_t padding = (3 - size % 3) % 3;
    std::vector<unsigned char> bytes;
    bytes.reserve(size + 2);
    unsigned bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i >= text.size() - padding) {
            if (text[i] != '=')
                return std::nullopt;
            continue;
        }
        const int value = Base64Value(text[i]);
        if (value < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<unsigned char>((bits >> count) & 0xFF));
        }
    }
    if (bytes.size() != size)
        return std::nullopt;
    return bytes;
}

std::string Hex(const MinisignKeyId& id)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // minisign shows a key id as a number, its bytes read from the last.
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        hex += kDigits[*byte >> 4];
        hex += kDigits[*byte & 15];
    }
    return hex;
}

// The lines of a .minisig as minisign reads them: split at "\n", each without the "\r"s at its end.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty() && lines.size() < 4) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

template <std::size_t N>
void CopyInto(std::array<unsigned char, N>& to, const std::vector<unsigned char>& from, std::size_t offset)
{
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

bool IsSignatureBy(const Ed25519Key& key, const Ed25519Signature& signature, std::string_view bytes,
                   const std::string& shownUrl)
{
    try {
        return IsEd25519Signature(key, signature, bytes.data(), bytes.size());
    } catch (const std::runtime_error& failure) {
        throw std::runtime_error("cannot check the signature of " + shownUrl + ": " + failure.what());
    }
}

} // namespace

MinisignKey MinisignKey::FromBase64(std::string_view text)
{
    const auto bytes = morvel::FromBase64(text, kKeySize);
    if (!bytes)
        throw std::invalid_argument(
            "is not a minisign public key (the base64 of 42 bytes, as \"RW\" and 54 more "
            "characters)");
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        throw std::invalid_argument("is a minisign public key of an algorithm other than Ed25519");
    MinisignKey key;
    CopyInto(key.Id, *bytes, 2);
    CopyInto(key.Key, *bytes, 10);
    return key;
}

MinisignSignature MinisignSignature::Parse(std::string_view text, const std::string& shownUrl)
{
    const std::string name = "the signature " + shownUrl + ".minisig";
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.size() < 4)
        throw std::runtime_error(name + " has " + std::to_string(lines.size()) + " of its 4 lines");
    if (!lines[0].starts_with(kUntrustedPrefix))
        throw std::runtime_error(name + " does not begin with \"untrusted comment: \"");
    if (lines[0].size() > kUntrustedLineMaximum)
        throw std::runtime_error(name + " has an untrusted comment longer than minisign reads");
    const auto signature = morvel::FromBase64(lines[1], kSignatureLineSize);
    if (!signature)
        throw std::runtime_error(name + " has no signature on its second line (the base64 of 74 bytes)");
    if (!lines[2].starts_with(kTrustedPrefix))
        throw std::runtime_error(name + " has no \"trusted comment: \" on its third line");
    const auto global = morvel::FromBase64(lines[3], 64);
    if (!global)
        throw std::runtime_error(name +
                                 " has no global signature on its fourth line (the base64 of 64 bytes)");

    MinisignSignature parsed;
    const unsigned char first = (*signature)[0];
    const unsigned char second = (*signature)[1];
    if (first != 'E' || (second != 'd' && second != 'D'))
        throw std::runtime_error(name + " is of an algorithm other than Ed and ED");
    parsed.Prehashed = second == 'D';
    CopyInto(parsed.KeyId, *signature, 2);
    CopyInto(parsed.Signature, *signature, 10);
    parsed.TrustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
    CopyInto(parsed.GlobalSignature, *global, 0);
    return parsed;
}

std::optional<std::string_view> SignedFileName(std::string_view trustedComment)
{
    std::optional<std::string_view> name;
    std::string_view rest = trustedComment;
    for (;;) {
        const std::size_t tab = rest.find('\t');
        const std::string_view field = rest.substr(0, tab);
        if (field.starts_with(kFileField)) {
            if (name)
                return std::nullopt;
            name = field.substr(kFileField.size());
        }
        if (tab == std::string_view::npos)
            return name;
        rest.remove_prefix(tab + 1);
    }
}

void VerifyMinisign(const MinisignKey& key, const MinisignSignature& signature, std::string_view signedBytes,
                    std::string_view fileName, const std::string& shownUrl)
{
    const std::string download = "the download from " + shownUrl;
    if (signature.KeyId != key.Id)
        throw std::runtime_error(download + " is signed by another key (key id " + Hex(signature.KeyId) +
                                 ", not " + Hex(key.Id) + ")");
    if (!IsSignatureBy(key.Key, signature.Signature, signedBytes, shownUrl))
        throw std::runtime_error(
            download + " does not match its signature: other bytes were signed, or another key signed");
    std::string global(signature.Signature.begin(), signature.Signature.end());
    global += signature.TrustedComment;
    if (!IsSignatureBy(key.Key, signature.GlobalSignature, global, shownUrl))
        throw std::runtime_error(download +
                                 " has a trusted comment that its global signature does not cover");
    const auto signedName = SignedFileName(signature.TrustedComment);
    if (!signedName)
        throw std::runtime_error(download + " is signed with a trusted comment that names no single file: " +
                                 "it must keep one tab-separated \"file:NAME\"");
    if (*signedName != fileName)
        throw std::runtime_error(download + " is signed for " + std::string(*signedName) + ", not " +
                                 std::string(fileName));
}

} // namespace morvel
