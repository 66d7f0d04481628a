#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvel {

// Takes one line off the front of bytes. Returns the bytes consumed, LF included, with the line in
// `line` (a CR before the LF dropped, each byte of 0x80 or above read as "?"); 0 when no LF has come
// yet; kLineTooLong when the line runs past kMaxLineLength bytes before its LF.
inline constexpr std::ptrdiff_t kLineTooLong = -1;
std::ptrdiff_t TakeLine(std::string_view bytes, std::string& line);

// The status line and header lines of one response.
struct ResponseHead
{
    std::string StatusLine;
    int StatusCode = -1; // second space-separated token of the status line, -1 when not a number
    std::vector<std::pair<std::string, std::string>> Headers;

    // The first value of the named header (without regard to case), trimmed.
    std::optional<std::string> Header(std::string_view name) const;
    std::vector<std::string> HeaderValues(std::string_view name) const;
    // The declared Content-Length; -1 when none is declared or it is no number.
    std::int64_t ContentLength() const;
    // Transfer-Encoding contains "chunked", without regard to case.
    bool IsChunked() const;
    // Connection or Proxy-Connection is "close".
    bool ForbidsKeepAlive() const;
};

int ParseStatusCode(std::string_view statusLine);

// Reads a response head line by line as its bytes arrive: a status line, header lines, an empty line.
class ResponseHeadParser
{
  public:
    // Consumes the whole lines at the front of bytes, up to the end of the head. Returns the bytes
    // consumed (a partial line is left for the next call), or kLineTooLong.
    std::ptrdiff_t Feed(std::string_view bytes);
    bool Done() const { return done_; }
    bool HasStatusLine() const { return sawStatusLine_; }
    // The head read; when the connection ended early, the lines received so far.
    const ResponseHead& Head() const { return head_; }

  private:
    void AddLine(const std::string& line);

    ResponseHead head_;
    bool sawStatusLine_ = false;
    bool done_ = false;
};

} // namespace morvel
