#include "update/DownloadCheck.h"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <optional>
#include <stdexcept>
#include <vector>

namespace morvel {

namespace {

constexpr std::string_view kSha256Prefix = "sha256:";
constexpr std::string_view kEd25519Prefix = "ed25519:";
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
    if (hex.size() != 2 * size)
        return std::nullopt;
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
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
    std::string_view value;
    if (argument.starts_with(kSha256Prefix)) {
        check.Of = Kind::Sha256;
        value = argument.substr(kSha256Prefix.size());
    } else if (argument.starts_with(kEd25519Prefix)) {
        check.Of = Kind::Ed25519;
        value = argument.substr(kEd25519Prefix.size());
    } else {
        return check;
    }
    const auto bytes = FromHex(value, check.Value.size());
    if (!bytes)
        throw std::invalid_argument("the check \"" + std::string(argument.substr(0, 80)) +
                                    "\" is not a prefix and 64 hexadecimal digits; nothing is downloaded");
    std::copy(bytes->begin(), bytes->end(), check.Value.begin());
    return check;
}

void VerifyPin(const DownloadCheck& check, const char* body, std::size_t size, const std::string& url)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(body, size, digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot compute the SHA-256 of " + url);
    if (length != check.Value.size() || CRYPTO_memcmp(digest, check.Value.data(), length) != 0)
        throw std::runtime_error("the download from " + url + " does not have the SHA-256 it is pinned to");
}

void VerifyPin(const DownloadCheck& check, const std::array<unsigned char, 32>& digest, const std::string& url)
{
    if (CRYPTO_memcmp(digest.data(), check.Value.data(), digest.size()) != 0)
        throw std::runtime_error("the download from " + url + " does not have the SHA-256 it is pinned to");
}

void VerifySignature(const DownloadCheck& check, const char* body, std::size_t size, std::string_view signature,
                     const std::string& url)
{
    std::vector<unsigned char> raw(signature.begin(), signature.end());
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

    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, check.Value.data(), check.Value.size()),
        EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        throw std::runtime_error("cannot check the signature of " + url + ": the public key is not usable");
    const int verdict = EVP_DigestVerify(context.get(), raw.data(), raw.size(),
                                         reinterpret_cast<const unsigned char*>(body), size);
    if (verdict != 1)
        throw std::runtime_error("the download from " + url + " does not carry a valid signature of the given key");
}

} // namespace morvel
