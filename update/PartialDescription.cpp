#include "update/PartialDescription.h"

#include "download/HttpLimits.h"
#include "download/Url.h"
#include "platform/Sha256Hash.h"

#include <array>
#include <charconv>
#include <vector>

namespace morvel {
namespace {

constexpr std::string_view kFirstLine = "morvel partial download 1";
// The keys in the order they are written; each comes once.
constexpr std::array<std::string_view, 6> kKeys = {"address-sha256", "file",   "validator",
                                                   "length",         "stored", "saved"};
constexpr std::size_t kMaximumFileName = 100;

std::optional<std::int64_t> NumberOf(std::string_view text)
{
    std::int64_t value = 0;
    // Written one way only, without leading zeros: any other text is no description of ours.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos ||
        (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool IsLowerHex(std::string_view text, std::size_t size)
{
    return text.size() == size && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A bare file name: no folder, nothing a system reads as one, nothing that breaks a line.
bool IsPlainName(std::string_view name)
{
    if (name.empty() || name.size() > kMaximumFileName || name == "." || name == "..")
        return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    }
    return true;
}

} // namespace

std::string PartialDescription::Text() const
{
    return std::string(kFirstLine) + "\n" + "address-sha256 " + AddressDigest + "\n" + "file " + FileName +
           "\n" + "validator " + Point.Validator + "\n" + "length " + std::to_string(Point.Length) + "\n" +
           "stored " + std::to_string(Stored) + "\n" + "saved " + std::to_string(SavedAt) + "\n";
}

std::optional<PartialDescription> PartialDescription::Parse(std::string_view text)
{
    if (text.size() > kMaximumSize)
        return std::nullopt;
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // every line ends, the last one too: a file cut short is refused
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (lines.size() != kKeys.size() + 1 || lines[0] != kFirstLine)
        return std::nullopt;
    std::array<std::string_view, kKeys.size()> values;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const std::string_view line = lines[i + 1];
        if (!line.starts_with(kKeys[i]) || line.size() <= kKeys[i].size() || line[kKeys[i].size()] != ' ')
            return std::nullopt;
        values[i] = line.substr(kKeys[i].size() + 1);
    }
    PartialDescription description;
    const auto length = NumberOf(values[3]);
    const auto stored = NumberOf(values[4]);
    const auto saved = NumberOf(values[5]);
    if (!IsLowerHex(values[0], 64) || !IsPlainName(values[1]) || !IsSendableValidator(values[2]) || !length ||
        !stored || !saved || *stored <= 0 || *stored >= *length || *length > kDefaultMaximumBodySize)
        return std::nullopt;
    description.AddressDigest = values[0];
    description.FileName = values[1];
    description.Point = {std::string(values[2]), *length};
    description.Stored = *stored;
    description.SavedAt = *saved;
    return description;
}

std::string AddressDigestOf(const std::string& url)
{
    // The address as the client reads it, without its user information: a password, hashed with the rest
    // and no salt, could be found again from the digest by trying the likely ones.
    UrlParts parts;
    try {
        parts = ParseUrl(url);
    } catch (const std::exception&) { // an address the client cannot fetch has no download to go on with
        return "";
    }
    const std::string host = parts.HostIsIpv6 ? "[" + parts.Host + "]" : parts.Host;
    const std::string address = parts.Scheme + "://" + host + ":" + parts.Port + parts.RequestTarget();
    static constexpr char kHex[] = "0123456789abcdef";
    Sha256Hash hash;
    hash.Add(address.data(), address.size());
    std::string hex;
    for (const unsigned char byte : hash.Digest()) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
    }
    return hex;
}

} // namespace morvel
