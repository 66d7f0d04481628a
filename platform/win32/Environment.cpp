#include "platform/Environment.h"

#include "platform/win32/SystemText.h"

#include <windows.h>

namespace morvel {

std::optional<std::string> EnvironmentVariable(std::string_view name)
{
    const std::wstring wideName = win32::Widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length =
            GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0)
            return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
        if (length < value.size()) {
            value.resize(length);
            return win32::Narrow(value);
        }
        value.resize(length); // the size it asked for, its terminator included
    }
}

} // namespace morvel
