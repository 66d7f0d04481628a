/*
 * Converts text between UTF-8 and UTF-16 and turns system error codes into words. ErrorText looks
 * in its own list first, then asks the system, and falls back to the bare number. ErrorCode wraps
 * a code so that its message comes from ErrorText too.
 */
#include "platform/win32/SystemText.h"

#include <windows.h>
#include <winsock2.h>

namespace morvel::win32 {
namespace {

class Win32Category final : public std::error_category
{
  public:
    const char* name() const noexcept override { return "win32"; }
    std::string message(int error) const override { return ErrorText(static_cast<unsigned long>(error)); }
};

} // namespace

std::wstring Widen(std::string_view utf8)
{
    // The conversion call reports a length of 0 as an error, so empty text is answered here.
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    // The first call measures, the second fills. With the size given, no closing null is counted:
    // the two bytes of "é" give a length of 1.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    // Measured in bytes this time: the single unit of "€" needs three.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string ErrorText(unsigned long error)
{
    switch (error) {
    case WSAECONNREFUSED:
        return "Connection refused";
    case WSAECONNRESET:
        return "Connection reset by peer";
    case WSAECONNABORTED:
        return "Software caused connection abort";
    case WSAETIMEDOUT:
        return "Connection timed out";
    case WSAENETUNREACH:
        return "Network is unreachable";
    case WSAEHOSTUNREACH:
        return "No route to host";
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
        return "Name or service not known";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "No such file or directory";
    case ERROR_ACCESS_DENIED:
        return "Permission denied";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "No space left on device";
    case ERROR_SHARING_VIOLATION:
        return "The file is in use by another process";
    }
    // Stays null when the system has no text, and LocalFree accepts null.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length > 0 ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    // The system's texts end in a full stop and a line break, which would split the record line.
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L'.'))
        words.pop_back();
    // StatusText in ProxyLogon.cpp recognises a code without words by this "error " prefix, so the
    // two must change together.
    return words.empty() ? "error " + std::to_string(error) : Narrow(words);
}

std::error_code ErrorCode(unsigned long error)
{
    // Error categories compare by address, so every code must share this one object. A code above
    // INT_MAX turns negative here, and message() casts it back to the same value.
    static const Win32Category category;
    return {static_cast<int>(error), category};
}

} // namespace morvel::win32
