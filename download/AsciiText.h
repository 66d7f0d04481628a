#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// Header names, schemes, hosts and cookie attributes are compared without regard to case, in 7-bit ASCII
// alone: no locale takes part.
namespace morvel::ascii {

inline char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string Lower(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = Lower(c);
    return lowered;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return Lower(x) == Lower(y); });
}

// Without the blanks and tabs at either end.
inline std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of a hexadecimal digit of either case, or -1 for any other character.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace morvel::ascii
