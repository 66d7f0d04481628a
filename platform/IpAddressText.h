#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvel {

// An IP address as its bytes, read from text without the system's help: 4 bytes for IPv4, 16 for IPv6.
struct IpAddress
{
    std::array<std::uint8_t, 16> Bytes{};
    int Size = 0; // 4 or 16

    // True when the first prefixBits bits of this address and of network are the same and both are of
    // one kind; a prefix longer than the address matches nothing.
    bool InRange(const IpAddress& network, int prefixBits) const;
    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// IPv4 in dotted decimal: four numbers 0 to 255 without leading zeros (a leading zero reads as octal to
// some resolvers, so such text names no address here).
std::optional<IpAddress> ParseIpv4(std::string_view text);

// IPv6 without brackets: eight groups of up to four hexadecimal digits, "::" once for a run of zero
// groups, the last 32 bits optionally in dotted IPv4. A zone ("%eth0") is not accepted.
std::optional<IpAddress> ParseIpv6(std::string_view text);

// Either of the two: the one test of whether a host is written as an address rather than a name.
std::optional<IpAddress> ParseIpAddress(std::string_view text);
inline bool IsIpAddress(std::string_view text)
{
    return ParseIpAddress(text).has_value();
}

} // namespace morvel
