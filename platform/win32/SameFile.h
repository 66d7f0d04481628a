#pragma once

#include <string>

#include <windows.h>

namespace morvel::win32 {

// Opens the file at path again, with the access and sharing given, only while the name still stands for
// the file open as open (the same volume and file index): a name in a folder others can write may stand
// for another file by now, and only the file open is to be acted on. A link is opened itself. Otherwise
// returns INVALID_HANDLE_VALUE with the error set, ERROR_FILE_INVALID when the name stands for another
// file.
HANDLE OpenSameFile(HANDLE open, const std::string& path, DWORD access, DWORD sharing);

} // namespace morvel::win32
