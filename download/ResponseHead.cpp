/*
 * Turns the bytes of a response's head into a status line, a code and a list of headers, and
 * answers questions about them. Feed cuts whole lines off with TakeLine and gives each to AddLine,
 * which expects a status line, then headers, and sets done_ at the empty line, where Feed stops
 * and leaves the body unread. Feed keeps no partial line, so the caller must offer unconsumed
 * bytes again with more behind them. Framing and ForbidsKeepAlive then read the headers to tell
 * how the body ends and whether the connection can go on.
 */
#include "download/ResponseHead.h"

#include "download/AsciiText.h"
#include "download/HttpError.h"
#include "download/HttpLimits.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace morvel {

using ascii::EqualsNoCase;
using ascii::Trim;

namespace {

// Words of the server that reach a message: each byte of 0x80 or above reads as "?" there.
std::string HighBytesAsQuestionMarks(std::string line)
{
    for (char& c : line) {
        // The cast matters where char is signed: there a high byte is negative and would never
        // reach 0x80.
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    }
    return line;
}

} // namespace

std::ptrdiff_t TakeLine(std::string_view bytes, std::string& line)
{
    const auto lf = bytes.find('\n');
    const std::size_t length = lf == std::string_view::npos ? bytes.size() : lf;
    // A CR before the LF is not part of the line, so it does not count against the limit either.
    // So is a CR that ends the bytes so far, whose LF may come with the next read.
    const bool endsInCr = length > 0 && bytes[length - 1] == '\r';
    // Checked even without an LF, so a line that never ends is refused once it is too long instead
    // of being buffered on.
    if (length - (endsInCr ? 1 : 0) > kMaxLineLength)
        return kLineTooLong;
    if (lf == std::string_view::npos)
        return 0;
    line.assign(bytes.data(), length - (endsInCr ? 1 : 0));
    return static_cast<std::ptrdiff_t>(lf + 1);
}

int ParseStatusCode(std::string_view statusLine)
{
    const auto firstSpace = statusLine.find(' ');
    if (firstSpace == std::string_view::npos)
        return -1;
    // Without a second space the count wraps to a huge number, which substr cuts to the end:
    // "HTTP/1.1 200" gives "200". Two spaces in a row give an empty token and so -1.
    const auto token =
        statusLine.substr(firstSpace + 1, statusLine.find(' ', firstSpace + 1) - firstSpace - 1);
    int code = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), code);
    // from_chars stops at the first non-digit, so the end must be reached too: "20x" is -1, not
    // 20. It accepts a minus sign, hence the separate check.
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

namespace {

// The comma-separated items of every header of this name, trimmed; empty ones left out unless asked for.
std::vector<std::string> ListItems(const ResponseHead& head, std::string_view name, bool keepEmpty = false)
{
    std::vector<std::string> items;
    for (const auto& value : head.HeaderValues(name)) {
        std::size_t at = 0;
        while (at <= value.size()) {
            // Without another comma the item runs to the end of the value, and at then moves past
            // it and ends the loop. A trailing comma yields a last empty item: "5," gives "5" and
            // "".
            const auto comma = std::min(value.find(',', at), value.size());
            const auto item = Trim(std::string_view(value).substr(at, comma - at));
            if (keepEmpty || !item.empty())
                items.emplace_back(item);
            at = comma + 1;
        }
    }
    return items;
}

bool ListsToken(const ResponseHead& head, std::string_view name, std::string_view token)
{
    const auto items = ListItems(head, name);
    return std::any_of(items.begin(), items.end(),
                       [&](const std::string& item) { return EqualsNoCase(item, token); });
}

// 1*DIGIT within 63 bits, or -1.
std::int64_t DecimalLength(std::string_view text)
{
    if (text.empty())
        return -1;
    std::int64_t value = 0;
    for (const char c : text) {
        // The bound is tested before multiplying, so value never overflows: 922337203685477580 can
        // take a 7, which makes the largest 64-bit value, but not an 8.
        if (c < '0' || c > '9' || value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10)
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

BodyFraming ResponseHead::Framing() const
{
    BodyFraming framing;
    // Empty items are kept so that "5," or a blank value is refused instead of passed over. Equal
    // repeats such as "5, 5" count as one length.
    for (const auto& item : ListItems(*this, "Content-Length", true)) {
        const std::int64_t length = DecimalLength(item);
        if (length < 0)
            throw HttpError("Content-Length \"" + HighBytesAsQuestionMarks(item.substr(0, 40)) +
                            "\" is not a length");
        if (framing.Length >= 0 && framing.Length != length)
            throw HttpError("it declares two different lengths");
        framing.Length = length;
    }
    // Only plain chunked framing is understood; any other coding would put its encoded bytes in the body.
    const auto codings = ListItems(*this, "Transfer-Encoding");
    if (!codings.empty()) {
        // Refuses "gzip, chunked" as well as "chunked" listed twice, whether in one header or in
        // two.
        if (codings.size() != 1 || !EqualsNoCase(codings.front(), "chunked"))
            throw HttpError(
                "transfer coding \"" +
                HighBytesAsQuestionMarks(HeaderValues("Transfer-Encoding").front().substr(0, 40)) +
                "\" is not plain chunked");
        if (framing.Length >= 0)
            throw HttpError("it is chunked and declares a length as well");
        framing.Chunked = true;
    }
    return framing;
}

bool ResponseHead::ForbidsKeepAlive() const
{
    if (ListsToken(*this, "Connection", "close") || ListsToken(*this, "Proxy-Connection", "close"))
        return true;
    // HTTP/1.0 closes after each response unless it says otherwise.
    return StatusLine.starts_with("HTTP/1.0") && !ListsToken(*this, "Connection", "keep-alive");
}

std::string ResponseHead::StatusText() const
{
    const auto afterVersion = StatusLine.find(' ');
    if (StatusCode < 0 || afterVersion == std::string::npos)
        return "\"" + StatusLine + "\"";
    return StatusLine.substr(afterVersion + 1);
}

std::size_t ResponseHeadParser::Feed(std::string_view bytes)
{
    std::size_t used = 0;
    std::string line;
    while (!done_) {
        const auto taken = TakeLine(bytes.substr(used), line);
        if (taken == kLineTooLong)
            throw HttpError("a line is longer than " + std::to_string(kMaxLineLength) + " bytes");
        if (taken == 0)
            break;
        used += static_cast<std::size_t>(taken);
        headBytes_ += static_cast<std::size_t>(taken);
        if (headBytes_ > kMaxHeadBytes)
            throw HttpError("its head is larger than " + std::to_string(kMaxHeadBytes) + " bytes");
        AddLine(line);
    }
    return used;
}

void ResponseHeadParser::StartNextHead()
{
    // headBytes_ and headerLines_ are kept, so a server cannot send interim heads without end.
    head_ = ResponseHead();
    sawStatusLine_ = false;
    done_ = false;
}

void ResponseHeadParser::AddLine(const std::string& rawLine)
{
    if (!sawStatusLine_) {
        const std::string line = HighBytesAsQuestionMarks(rawLine);
        if (!line.starts_with("HTTP/1."))
            throw HttpError("\"" + line.substr(0, 40) + "\" is no status line");
        sawStatusLine_ = true;
        head_.StatusLine = line;
        head_.StatusCode = ParseStatusCode(line);
        return;
    }
    const std::string& line = rawLine; // header values keep their bytes: a Location's go out encoded
    if (line.empty()) {
        done_ = true;
        return;
    }
    if (++headerLines_ > kMaxHeaderLines)
        throw HttpError("more than " + std::to_string(kMaxHeaderLines) + " header lines");
    // A value "a" followed by the line " b" becomes "a b". With no header yet, such a line falls
    // through and is stored as a header of its own.
    if ((line.front() == ' ' || line.front() == '\t') && !head_.Headers.empty()) {
        // A folded line continues the value of the header before it.
        auto& value = head_.Headers.back().second;
        value += " ";
        value += Trim(line);
        return;
    }
    const auto colon = line.find(':');
    const std::string_view text(line);
    // A line without a colon is kept as a name with an empty value. Otherwise the first colon
    // splits, so "Name: a:b" has the value "a:b".
    if (colon == std::string::npos)
        head_.Headers.emplace_back(std::string(Trim(text)), std::string());
    else
        head_.Headers.emplace_back(std::string(Trim(text.substr(0, colon))),
                                   std::string(Trim(text.substr(colon + 1))));
}

} // namespace morvel
