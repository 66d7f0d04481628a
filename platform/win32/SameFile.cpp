#include "platform/win32/SameFile.h"

#include "platform/win32/SystemText.h"

namespace morvel::win32 {

// ReOpenFile would need no name, but Wine reopens the file by the name it had when first opened.
HANDLE OpenSameFile(HANDLE open, const std::string& path, DWORD access, DWORD sharing)
{
    const HANDLE again = CreateFileW(Widen(path).c_str(), access, sharing, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (again == INVALID_HANDLE_VALUE)
        return again;
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    if (GetFileInformationByHandle(open, &first) && GetFileInformationByHandle(again, &second) &&
        first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
        first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow)
        return again;
    CloseHandle(again);
    SetLastError(ERROR_FILE_INVALID);
    return INVALID_HANDLE_VALUE;
}

} // namespace morvel::win32
