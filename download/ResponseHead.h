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
// `line` as sent (a CR before the LF dropped); 0 when no LF has come yet; kLineTooLong when the line runs
// past kMaxLineLength bytes before its LF.
inline constexpr std::ptrdiff_t kLineTooLong = -1;
std::ptrdiff_t TakeLine(std::string_view bytes, std::string& line);

// How a response's body is delimited.
struct BodyFraming
{
    bool Chunked = false;
    std::int64_t Length = -1; // the declared Content-Length, -1 when none
};

// The status line and header lines of one response.
struct ResponseHead
{
    std::string StatusLine;
    int StatusCode = -1; // second space-separated token of the status line, -1 when not a number
    std::vector<std::pair<std::string, std::string>> Headers;

    // The first value of the named header (without regard to case), trimmed.
    std::optional<std::string> Header(std::string_view name) const;
    std::vector<std::string> HeaderValues(std::string_view name) const;
    // The body's framing. Raises HttpError for framing that cannot be trusted to end where the server
    // meant: a Content-Length that is not decimal digits, overflows 63 bits or is declared twice with
    // different values; transfer codings other than one "chunked"; chunked together with a length.
    BodyFraming Framing() const;
    // Connection or Proxy-Connection lists the token "close", or an HTTP/1.0 response does not list
    // "keep-alive" in Connection.
    bool ForbidsKeepAlive() const;
    // The code with the answer's own words for it ("404 Not Found"), which tell a deployer more than the
    // code alone; the whole status line in quotes when it has no code that can be read.
    std::string StatusText() const;
};

int ParseStatusCode(std::string_view statusLine);

// A status that sends the client elsewhere: 3xx, but for 304, which only says nothing changed.
inline bool IsRedirectCode(int code)
{
    return code >= 300 && code <= 399 && code != 304;
}

// Reads a response head line by line as its bytes arrive: a status line, header lines, an empty line.
class ResponseHeadParser
{
  public:
    // Consumes the whole lines at the front of bytes, up to the end of the head. Returns the bytes
    // consumed; a partial line is left for the next call. Raises HttpError for a line longer than
    // kMaxLineLength, a head past kMaxHeadBytes or kMaxHeaderLines, and a status line that does not
    // begin with "HTTP/1." (so that a body or garbage is never taken as an answer).
    std::size_t Feed(std::string_view bytes);
    // Starts on the next head of the same response, after an interim (1xx) one. The bounds hold for
    // all the heads together.
    void StartNextHead();
    bool Done() const { return done_; }
    bool HasStatusLine() const { return sawStatusLine_; }
    // The head read; when the connection ended early, the lines received so far.
    const ResponseHead& Head() const { return head_; }

  private:
    void AddLine(const std::string& rawLine);

    ResponseHead head_;
    bool sawStatusLine_ = false;
    bool done_ = false;
    std::size_t headBytes_ = 0;
    std::size_t headerLines_ = 0;
};

} // namespace morvel
