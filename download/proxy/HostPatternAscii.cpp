/*
 * Converts a host pattern label by label, so that one label without an ASCII form stays as written
 * while the others still change.
 */
#include "download/proxy/HostPatternAscii.h"

#include "download/Url.h"
#include "platform/HostNameAscii.h"

#include <algorithm>

namespace morvel {

namespace {

bool IsAscii(std::string_view text)
{
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string LabelAscii(std::string_view label)
{
    if (IsAscii(label) || label.find('*') != std::string_view::npos)
        return std::string(label);
    try {
        std::string ascii = HostNameAscii(label);
        if (MappedHostNameFault(label, ascii).empty())
            return ascii;
    } catch (const HostNameError&) { // deliberate: a label without an ASCII form covers nothing
    }
    return std::string(label);
}

} // namespace

std::string HostPatternAscii(std::string_view pattern)
{
    if (IsAscii(pattern))
        return std::string(pattern);
    std::string out;
    for (;;) {
        const auto dot = pattern.find('.');
        // Without a dot left, substr takes the whole rest. A trailing dot survives, as the last
        // label is then empty.
        out += LabelAscii(pattern.substr(0, dot));
        if (dot == std::string_view::npos)
            return out;
        out += '.';
        pattern.remove_prefix(dot + 1);
    }
}

} // namespace morvel
