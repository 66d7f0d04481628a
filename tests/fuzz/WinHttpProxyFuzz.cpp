// WinHTTP's proxy and bypass lists, which a configuration script from the network may supply: no crash, no
// undefined behaviour, a choice that holds what every choice must (ProxyFuzzing.h) and carries no
// credentials; the bypass list is read without regard to case, and "*" in it sends every URL direct.
#include "download/proxy/WinHttpProxyText.h"
#include "tests/fuzz/ProxyFuzzing.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvel;
    // The URL, the proxy list and the bypass list, separated by NULs.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (std::string_view& part : parts) {
        const auto end = text.find('\0');
        part = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    const UrlParts url = fuzz::UrlOr(parts[0], "http://www.example.org/app.exe");
    const std::string_view source = "the user's Internet settings";

    const ProxyChoice choice = ChooseFromWinHttpText(url, parts[1], parts[2], source);
    fuzz::CheckProxyChoice(choice, source);
    if (choice.Proxy.HasCredentials())
        std::abort();
    if (ChooseFromWinHttpText(url, parts[1], fuzz::Upper(parts[2]), source).Way != choice.Way)
        std::abort();
    if (ChooseFromWinHttpText(url, parts[1], std::string(parts[2]) + ";*", source).Way !=
        ProxyChoice::Route::Direct)
        std::abort();
    return 0;
}
