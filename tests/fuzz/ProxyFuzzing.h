#pragma once

// What the fuzz targets of the proxy's parsers share: a URL to choose for, the same text in capitals, and
// what every choice must hold, wherever its text came from.
#include "download/HttpError.h"
#include "download/Url.h"
#include "download/proxy/ProxyChoice.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace morvel::fuzz {

// The URL that text writes, or fallback when it writes none the client would fetch.
inline UrlParts UrlOr(std::string_view text, std::string_view fallback)
{
    try {
        return ParseUrl(text);
    } catch (const HttpError&) {
        return ParseUrl(fallback);
    }
}

inline std::string Upper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// A choice names where it was made, and a refusal names it in its reason. A proxy is a host without a
// blank, a control byte, "@" or "/" (so its record "via proxy HOST:PORT from SOURCE" has no room for
// credentials) and a port in range, and reading its address again finds the same proxy.
inline void CheckProxyChoice(const ProxyChoice& choice, std::string_view source)
{
    if (choice.ChosenFrom != source)
        std::abort();
    switch (choice.Way) {
    case ProxyChoice::Route::Direct:
        if (!choice.Description().empty() || !choice.Refusal.empty())
            std::abort();
        return;
    case ProxyChoice::Route::Refused:
        if (!choice.Refusal.starts_with("cannot use the proxy in " + std::string(source) + ": ") ||
            !choice.Description().empty())
            std::abort();
        return;
    case ProxyChoice::Route::ThroughProxy:
        break;
    }
    const ProxyServer& proxy = choice.Proxy;
    if (proxy.Host.empty() || proxy.Port < 1 || proxy.Port > 65535)
        std::abort();
    for (const char c : proxy.Host)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '@' || c == '/')
            std::abort();
    if (choice.Description() != "via proxy " + choice.ProxyAddress() + " from " + std::string(source))
        std::abort();
    const ProxyChoice again = ReadProxyServer(choice.ProxyAddress(), source, 1);
    if (again.Way != ProxyChoice::Route::ThroughProxy || again.Proxy.Host != proxy.Host ||
        again.Proxy.Port != proxy.Port)
        std::abort();
}

} // namespace morvel::fuzz
