// URL parsing and the resolution of a Location against it: no crash, no undefined behaviour, no URL that
// passes carries a control byte, a space or a port out of range onto the wire, the host it connects to
// is ASCII whatever script it was written in, and the target that goes out holds only bytes a target may
// hold and decodes to the path and query the URL wrote.
#include "download/HttpError.h"
#include "download/HttpRequestSettings.h"
#include "download/RequestBuilder.h"
#include "download/Url.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Each "%XX" as its byte; a "%" without two hexadecimal digits after it stays as it is.
std::string PercentDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The target sent: printable ASCII outside the excluded set, each "%" the start of an escape, the same
// bytes as the URL's path and query once decoded, and the same target again when parsed and sent anew.
void CheckTheTarget(const morvel::UrlParts& url, std::string_view sent)
{
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto byte = static_cast<unsigned char>(sent[i]);
        if (byte <= 0x20 || byte >= 0x7F ||
            std::string_view("\"#<>\\^`{|}").find(sent[i]) != std::string_view::npos)
            std::abort();
        if (sent[i] == '%' && !(i + 2 < sent.size() && IsHexDigit(sent[i + 1]) && IsHexDigit(sent[i + 2])))
            std::abort();
    }
    if (PercentDecode(sent) != PercentDecode(url.RequestTarget()))
        std::abort();
    if (morvel::ParseUrl("http://h" + std::string(sent)).WireTarget() != sent)
        std::abort();
}

void CheckOnTheWire(const morvel::UrlParts& url)
{
    const int port = url.PortNumber();
    if (port < 1 || port > 65535)
        std::abort();
    // A name's ASCII form, which the mapping may have made of other characters, must still be one host.
    for (const char c : url.Host) {
        if (static_cast<unsigned char>(c) >= 0x80 ||
            std::string_view("/?#@\\").find(c) != std::string_view::npos)
            std::abort();
    }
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
    CheckTheTarget(url, requestLine.substr(4, requestLine.rfind(' ') - 4));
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
