// URL parsing and the resolution of a Location against it: no crash, no undefined behaviour, and no
// URL that passes carries a control byte, a space or a port out of range onto the wire.
#include "download/HttpError.h"
#include "download/HttpRequestSettings.h"
#include "download/RequestBuilder.h"
#include "download/Url.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void CheckOnTheWire(const morvel::UrlParts& url)
{
    const int port = url.PortNumber();
    if (port < 1 || port > 65535)
        std::abort();
    const std::string request = morvel::BuildGetRequest(url, morvel::HttpRequestSettings{}, "");
    const std::string requestLine = request.substr(0, request.find("\r\n"));
    // Three words: nothing in the URL may add a word or a line.
    if (requestLine.find(' ') == std::string::npos || requestLine.find(' ', 4) != requestLine.rfind(' '))
        std::abort();
    for (const char c : request.substr(0, request.size() - 2)) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n') || c == 0x7F)
            std::abort();
    }
    if (request.find("\r\n\r\n") != request.size() - 4)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input is a base URL and, after the first NUL, a Location.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto split = text.find('\0');
    const std::string_view base = text.substr(0, split);
    const std::string_view location = split == std::string_view::npos ? "" : text.substr(split + 1);
    try {
        const morvel::UrlParts from = morvel::ParseUrl(base);
        CheckOnTheWire(from);
        CheckOnTheWire(morvel::ResolveLocation(from, location));
    } catch (const morvel::HttpError&) {
    }
    return 0;
}
