#include "platform/HostNameAscii.h"

#include "platform/win32/SystemText.h"

#include <windows.h>

namespace morvel {

std::string HostNameAscii(std::string_view utf8Name)
{
    const std::wstring name = win32::Widen(utf8Name);
    const int nameLength = static_cast<int>(name.size());
    // A host name of 253 characters at most has at most that many in its ASCII form; the buffer is sized
    // by the system all the same.
    const int length = IdnToAscii(0, name.data(), nameLength, nullptr, 0);
    std::wstring ascii(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length <= 0 || IdnToAscii(0, name.data(), nameLength, ascii.data(), length) != length)
        throw HostNameError("IdnToAscii: " + win32::ErrorText(GetLastError()));
    return win32::Narrow(ascii);
}

} // namespace morvel
