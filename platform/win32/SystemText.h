#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace morvel::win32 {

// Names travel through the program as UTF-8 and reach the system as UTF-16, so that no character is lost
// to the code page on the way.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The reason for a Win32 or Winsock error code in words. The common ones read as they do on other
// systems, so that a message names a refused connection or a full disk alike everywhere.
std::string ErrorText(unsigned long error);
// A Win32 error code as a std::error_code whose message is ErrorText's.
std::error_code ErrorCode(unsigned long error);

} // namespace morvel::win32
