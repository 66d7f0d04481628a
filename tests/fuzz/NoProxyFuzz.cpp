// The no_proxy list: no crash, no undefined behaviour; a list covers a host when one of its items does,
// case aside, and a port after an item changes nothing.
#include "download/AsciiText.h"
#include "download/proxy/NoProxyList.h"
#include "tests/fuzz/ProxyFuzzing.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvel;
    // The URL in the first line, the list after it.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto firstEnd = text.find('\n');
    const UrlParts url = fuzz::UrlOr(text.substr(0, firstEnd), "http://www.example.org/app.exe");
    const std::string_view list = firstEnd == std::string_view::npos ? "" : text.substr(firstEnd + 1);

    const bool covered = NoProxyCovers(list, url);
    if (NoProxyCovers(fuzz::Upper(list), url) != covered)
        std::abort();
    if (ascii::Trim(list) == "*")
        return 0;
    bool byAnItem = false;
    for (std::string_view rest = list; !byAnItem;) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        // "*" covers every host only as the whole list; as one item among others it is a name, which
        // covers a host that ends in ".*" as curl has it. A comma after it keeps it an item.
        byAnItem = NoProxyCovers(ascii::Trim(item) == "*" ? std::string(item) + "," : std::string(item), url);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    if (byAnItem != covered)
        std::abort();
    // An item without a colon is a name or an IPv4 address, after which ":port" is ignored.
    if (list.find_first_of(",:") == std::string_view::npos &&
        NoProxyCovers(std::string(ascii::Trim(list)) + ":8080", url) != covered)
        std::abort();
    return 0;
}
