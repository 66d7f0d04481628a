#include "download/ResponseHead.h"

#include "download/AsciiText.h"
#include "download/HttpLimits.h"

#include <algorithm>
#include <charconv>

namespace morvel {

using ascii::ContainsNoCase;
using ascii::EqualsNoCase;
using ascii::Trim;

std::ptrdiff_t TakeLine(std::string_view bytes, std::string& line)
{
    const auto lf = bytes.find('\n');
    const std::size_t length = lf == std::string_view::npos ? bytes.size() : lf;
    // A CR before the LF is not part of the line, so it does not count against the limit either.
    const bool endsInCr = lf != std::string_view::npos && lf > 0 && bytes[lf - 1] == '\r';
    if (length - (endsInCr ? 1 : 0) > kMaxLineLength)
        return kLineTooLong;
    if (lf == std::string_view::npos)
        return 0;
    line.assign(bytes.data(), length - (endsInCr ? 1 : 0));
    for (char& c : line) {
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    }
    return static_cast<std::ptrdiff_t>(lf + 1);
}

int ParseStatusCode(std::string_view statusLine)
{
    const auto firstSpace = statusLine.find(' ');
    if (firstSpace == std::string_view::npos)
        return -1;
    const auto token =
        statusLine.substr(firstSpace + 1, statusLine.find(' ', firstSpace + 1) - firstSpace - 1);
    int code = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), code);
    if (token.empty() || token.front() == '-' || error != std::errc() || end != token.data() + token.size())
        return -1;
    return code;
}

std::optional<std::string> ResponseHead::Header(std::string_view name) const
{
    for (const auto& [key, value] : Headers) {
        if (EqualsNoCase(key, name))
            return value;
    }
    return std::nullopt;
}

std::vector<std::string> ResponseHead::HeaderValues(std::string_view name) const
{
    std::vector<std::string> values;
    for (const auto& [key, value] : Headers) {
        if (EqualsNoCase(key, name))
            values.push_back(value);
    }
    return values;
}

std::int64_t ResponseHead::ContentLength() const
{
    const auto value = Header("Content-Length");
    if (!value || value->empty())
        return -1;
    std::int64_t length = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
    if (error != std::errc() || end != value->data() + value->size() || length < 0)
        return -1;
    return length;
}

bool ResponseHead::IsChunked() const
{
    const auto value = Header("Transfer-Encoding");
    return value && ContainsNoCase(*value, "chunked");
}

bool ResponseHead::ForbidsKeepAlive() const
{
    for (const char* name : {"Connection", "Proxy-Connection"}) {
        const auto value = Header(name);
        if (value && EqualsNoCase(*value, "close"))
            return true;
    }
    return false;
}

std::ptrdiff_t ResponseHeadParser::Feed(std::string_view bytes)
{
    std::size_t used = 0;
    std::string line;
    while (!done_) {
        const auto taken = TakeLine(bytes.substr(used), line);
        if (taken == kLineTooLong)
            return kLineTooLong;
        if (taken == 0)
            break;
        used += static_cast<std::size_t>(taken);
        AddLine(line);
    }
    return static_cast<std::ptrdiff_t>(used);
}

void ResponseHeadParser::AddLine(const std::string& line)
{
    if (!sawStatusLine_) {
        sawStatusLine_ = true;
        head_.StatusLine = line;
        head_.StatusCode = ParseStatusCode(line);
        return;
    }
    if (line.empty()) {
        done_ = true;
        return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !head_.Headers.empty()) {
        // A folded line continues the value of the header before it.
        auto& value = head_.Headers.back().second;
        value += " ";
        value += Trim(line);
        return;
    }
    const auto colon = line.find(':');
    const std::string_view text(line);
    if (colon == std::string::npos)
        head_.Headers.emplace_back(std::string(Trim(text)), std::string());
    else
        head_.Headers.emplace_back(std::string(Trim(text.substr(0, colon))),
                                   std::string(Trim(text.substr(colon + 1))));
}

} // namespace morvel
