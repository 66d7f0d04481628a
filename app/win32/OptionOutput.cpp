/*
 * Delivers an option's text by trying three places in turn. ShowOptionText converts the line ends,
 * then each writer returns false to pass the text on to the next place, with the message box last.
 * A failed write to an existing standard output throws instead, which ends the search.
 */
#include "app/win32/OptionOutput.h"

#include "platform/win32/SystemText.h"

#include <string_view>
#include <system_error>

#include <windows.h>

namespace morvel {

namespace {

// Windows text ends its lines in CR LF.
std::string WithCrLf(const std::string& text)
{
    // "a\nb" becomes "a\r\nb"; the input must hold bare LFs, since an existing CR LF would gain a
    // second CR.
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// False when the caller gave no standard output.
bool WriteToStandardOutput(const std::string& option, const std::string& text)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return false;
    std::string_view rest = text;
    // WriteFile may take fewer bytes than offered, so the loop goes on with the remainder; a write
    // of 0 bytes counts as failure, or the loop might never end.
    while (!rest.empty()) {
        DWORD written = 0;
        if (!WriteFile(output, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
            written == 0)
            throw std::system_error(win32::ErrorCode(GetLastError()),
                                    "cannot write the text of " + option + " to standard output");
        rest.remove_prefix(written);
    }
    return true;
}

bool WriteToParentConsole(const std::string& text)
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    bool shown = false;
    if (console != INVALID_HANDLE_VALUE) {
        // Wide, so that the console's code page changes no character.
        const std::wstring wide = win32::Widen(text);
        DWORD written = 0;
        shown = WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
        CloseHandle(console);
    }
    FreeConsole();
    return shown;
}

} // namespace

void ShowOptionText(const std::string& option, const std::string& text)
{
    const std::string lines = WithCrLf(text);
    if (WriteToStandardOutput(option, lines) || WriteToParentConsole(lines))
        return;
    // The box gets the unconverted text, as it breaks lines at a bare LF.
    MessageBoxW(nullptr, win32::Widen(text).c_str(), L"MorvelT_actual", MB_OK | MB_ICONINFORMATION);
}

} // namespace morvel
