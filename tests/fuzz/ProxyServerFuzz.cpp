// The proxy URL of a proxy variable or of WinHTTP's settings: no crash, no undefined behaviour, and a
// choice that holds what every choice must (ProxyFuzzing.h), its port the one written or else the default.
#include "download/proxy/ProxyChoice.h"
#include "tests/fuzz/ProxyFuzzing.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ProxyChoice choice = ReadProxyServer(text, "http_proxy", 1080);
    fuzz::CheckProxyChoice(choice, "http_proxy");
    // Only the port may depend on the default, and only where none is written.
    const ProxyChoice otherDefault = ReadProxyServer(text, "http_proxy", 3128);
    if (otherDefault.Way != choice.Way || otherDefault.Proxy.Host != choice.Proxy.Host ||
        (otherDefault.Proxy.Port != choice.Proxy.Port &&
         (choice.Proxy.Port != 1080 || otherDefault.Proxy.Port != 3128)))
        std::abort();
    return 0;
}
