/*
 * Turns bytes into Base64 text and back by moving them through an unsigned integer six bits at a
 * time; the two directions share no state, and decoding gives up at the first character that is no
 * digit.
 */
#include "platform/Base64.h"

namespace morvel {

namespace {

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char c)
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

} // namespace

std::string EncodeBase64(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const auto byte = [&](std::size_t at) {
            return at < bytes.size() ? unsigned{static_cast<unsigned char>(bytes[at])} : 0U;
        };
        // Bytes past the end count as 0, so a lone "M" (0x4D) makes 0x4D0000, whose first two
        // digits are 19 and 16: "TQ==".
        const unsigned group = byte(i) << 16U | byte(i + 1) << 8U | byte(i + 2);
        out += kDigits[(group >> 18U) & 63U];
        out += kDigits[(group >> 12U) & 63U];
        out += left > 1 ? kDigits[(group >> 6U) & 63U] : '=';
        out += left > 2 ? kDigits[group & 63U] : '=';
    }
    return out;
}

std::optional<std::string> DecodeBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    unsigned bits = 0;
    int count = 0;
    // Only the trailing "=" are left out here; one further in reaches DigitValue, which gives -1.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = DigitValue(text[i]);
        if (value < 0)
            return std::nullopt;
        // Old bits may run off the top: at most the low 12 are still needed.
        bits = (bits << 6U) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> static_cast<unsigned>(count)) & 0xFFU);
        }
    }
    return bytes;
}

} // namespace morvel
