#include "platform/HostNameAscii.h"

#include <idn2.h>

#include <memory>

namespace morvel {

// As curl asks libidn2, but without its fall-back to transitional processing, which would send a name
// with a sharp s (U+00DF) to the owner of the same name with "ss".
std::string HostNameAscii(std::string_view utf8Name)
{
    const std::string name(utf8Name);
    char* ascii = nullptr;
    const int result = idn2_to_ascii_8z(name.c_str(), &ascii, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    const std::unique_ptr<char, decltype(&idn2_free)> owned(ascii, &idn2_free);
    if (result != IDN2_OK)
        throw HostNameError(idn2_strerror(result));
    return ascii;
}

} // namespace morvel
