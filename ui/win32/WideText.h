#pragma once

#include <string>

namespace morvel {

// The program keeps its texts and names in UTF-8 and hands them to each Win32 call as UTF-16, so no
// character ever passes through the ANSI code page. Ill-formed input becomes U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

} // namespace morvel
