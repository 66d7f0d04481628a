#include "platform/Environment.h"

#include "platform/win32/SystemText.h"

#include <windows.h>

#include <cwchar>
#include <memory>

namespace morvel {

// Looked up in the environment block rather than with GetEnvironmentVariableW, which ignores letter
// case: asked for http_proxy it would give HTTP_PROXY, the name a web server's CGI environment sets from
// a request's header.
std::optional<std::string> EnvironmentVariable(std::string_view name)
{
    const std::wstring prefix = win32::Widen(name) + L'=';
    const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> block(GetEnvironmentStringsW(),
                                                                             &FreeEnvironmentStringsW);
    if (!block)
        return std::nullopt;
    // NAME=VALUE entries one after another, each ended by a zero, the block by an empty one.
    for (const wchar_t* entry = block.get(); *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        if (text.starts_with(prefix))
            return win32::Narrow(text.substr(prefix.size()));
    }
    return std::nullopt;
}

} // namespace morvel
