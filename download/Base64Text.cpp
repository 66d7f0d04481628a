/*
 * Turns each three bytes into four digits of six bits, filling the last group with "=" when fewer
 * than three bytes are left.
 */
#include "download/Base64Text.h"

namespace morvel {

std::string Base64Text(std::string_view bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // Past the end it gives zero bits: "M" alone makes the group 0x4D0000 and comes out as
        // "TQ==".
        const auto byte = [&](std::size_t at) {
            return at < bytes.size() ? unsigned{static_cast<unsigned char>(bytes[at])} : 0U;
        };
        const unsigned group = byte(i) << 16U | byte(i + 1) << 8U | byte(i + 2);
        out += kDigits[(group >> 18U) & 63U];
        out += kDigits[(group >> 12U) & 63U];
        out += left > 1 ? kDigits[(group >> 6U) & 63U] : '=';
        out += left > 2 ? kDigits[group & 63U] : '=';
    }
    return out;
}

} // namespace morvel
