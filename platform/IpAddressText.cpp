/*
 * Turns dotted IPv4 and IPv6 text into bytes, highest first, and compares addresses by prefix.
 * ParseIpv6 cuts its text at "::", has Groups read each side into 16-bit numbers and fills the gap
 * with zeros. Groups calls ParseIpv4 for a dotted tail, so both kinds of address share one rule
 * for decimal numbers. A failure at any depth comes back as nullopt, not as a partly filled
 * address.
 */
#include "platform/IpAddressText.h"

#include <charconv>
#include <vector>

namespace morvel {

namespace {

// Unsigned, so that a sign is no digit.
std::optional<int> DecimalByte(std::string_view text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so end must reach the end of text:
    // "12a" reads as 12 but is refused.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0') || error != std::errc() ||
        end != text.data() + text.size() || value > 255)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> HexGroup(std::string_view text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Four digits at most keep the value within 16 bits; "0x1" fails because parsing stops at the
    // x.
    if (text.empty() || text.size() > 4 || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return static_cast<int>(value);
}

// The groups of one side of "::", each 16 bits; a dotted IPv4 tail counts as two groups.
std::optional<std::vector<int>> Groups(std::string_view text, bool mayEndInIpv4)
{
    std::vector<int> groups;
    // An empty side is valid, as in "::", but an empty part after a colon, as in "1:", fails in
    // HexGroup.
    if (text.empty())
        return groups;
    while (true) {
        const auto colon = text.find(':');
        const auto part = text.substr(0, colon);
        if (colon == std::string_view::npos && mayEndInIpv4 && part.find('.') != std::string_view::npos) {
            const auto v4 = ParseIpv4(part);
            if (!v4)
                return std::nullopt;
            groups.push_back(v4->Bytes[0] << 8 | v4->Bytes[1]);
            groups.push_back(v4->Bytes[2] << 8 | v4->Bytes[3]);
            return groups;
        }
        const auto group = HexGroup(part);
        if (!group)
            return std::nullopt;
        groups.push_back(*group);
        if (colon == std::string_view::npos)
            return groups;
        text.remove_prefix(colon + 1);
    }
}

} // namespace

bool IpAddress::InRange(const IpAddress& network, int prefixBits) const
{
    if (Size != network.Size || prefixBits < 0 || prefixBits > Size * 8)
        return false;
    for (int bit = 0; bit < prefixBits; ++bit) {
        const auto index = static_cast<std::size_t>(bit / 8);
        // Bits count from the highest of each byte: a prefix of 10 compares byte 0 whole, then
        // 0x80 and 0x40 of byte 1.
        const int mask = 0x80 >> (bit % 8);
        if ((Bytes[index] & mask) != (network.Bytes[index] & mask))
            return false;
    }
    return true;
}

std::optional<IpAddress> ParseIpv4(std::string_view text)
{
    IpAddress address;
    address.Size = 4;
    for (std::size_t index = 0; index < 4; ++index) {
        const auto dot = text.find('.');
        // Refuses a missing dot after the first three numbers and an extra one after the fourth.
        if ((index < 3) == (dot == std::string_view::npos))
            return std::nullopt;
        const auto value = DecimalByte(text.substr(0, dot));
        if (!value)
            return std::nullopt;
        address.Bytes[index] = static_cast<std::uint8_t>(*value);
        text = index < 3 ? text.substr(dot + 1) : std::string_view();
    }
    return address;
}

std::optional<IpAddress> ParseIpv6(std::string_view text)
{
    const auto gap = text.find("::");
    std::optional<std::vector<int>> head;
    std::optional<std::vector<int>> tail;
    if (gap == std::string_view::npos) {
        head = Groups(text, true);
        tail = std::vector<int>();
    } else {
        // Starting at gap + 1 also catches the overlapping pair in ":::".
        if (text.find("::", gap + 1) != std::string_view::npos)
            return std::nullopt;
        head = Groups(text.substr(0, gap), false);
        tail = Groups(text.substr(gap + 2), true);
    }
    if (!head || !tail)
        return std::nullopt;
    const auto written = head->size() + tail->size();
    // "::" must stand for at least one group, so at most 7 may be written beside it.
    if (gap == std::string_view::npos ? written != 8 : written > 7)
        return std::nullopt;
    std::vector<int> groups = *head;
    // For "2001:db8::1" the head grows from 2 groups to 7 and the tail makes 8; the check above
    // ensures that this never cuts the head.
    groups.resize(8 - tail->size(), 0);
    groups.insert(groups.end(), tail->begin(), tail->end());
    IpAddress address;
    address.Size = 16;
    for (std::size_t index = 0; index < 8; ++index) {
        address.Bytes[2 * index] = static_cast<std::uint8_t>(groups[index] >> 8);
        address.Bytes[2 * index + 1] = static_cast<std::uint8_t>(groups[index] & 0xFF);
    }
    return address;
}

std::optional<IpAddress> ParseIpAddress(std::string_view text)
{
    if (std::optional<IpAddress> v4 = ParseIpv4(text))
        return v4;
    return ParseIpv6(text);
}

} // namespace morvel
