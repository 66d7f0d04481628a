#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace morvel {

// Decodes a chunked body as its bytes arrive: chunk-size lines in hexadecimal, that many data bytes
// and their line end each, up to a size of 0, then trailer lines up to an empty line. Every frame
// that breaks these rules fails, so that a body is never taken as whole when it was not.
class ChunkedDecoder
{
  public:
    using Sink = std::function<void(const char* data, std::size_t size)>;

    // Consumes bytes up to the end of the body and passes chunk data to sink. Returns the bytes
    // consumed, framing included: all of bytes unless the body ended within them. Raises HttpError for
    // a framing line longer than kMaxLineLength, a size line that is not hexadecimal digits (with an
    // optional extension) or overflows 63 bits, data that runs past its size, and too many trailer lines.
    std::size_t Feed(std::string_view bytes, const Sink& sink);
    bool Done() const { return state_ == State::Done; }

    // The size a chunk-size line gives: its hexadecimal digits, then optional blanks and ";" extensions.
    // Raises HttpError for anything else, an empty line included.
    static std::int64_t ParseChunkSize(std::string_view line);

  private:
    enum class State { SizeLine, Data, DataLineEnd, Trailer, Done };

    State state_ = State::SizeLine;
    std::string partialLine_;
    std::int64_t remaining_ = 0;
    std::size_t trailerLines_ = 0;
};

} // namespace morvel
