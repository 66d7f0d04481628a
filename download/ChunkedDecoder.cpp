/*
 * Strips the chunked framing from a body with a state machine: a size line, that many bytes for
 * the sink, the line end after them, and so on until a size of zero leads to the trailer, which an
 * empty line ends. The state, the bytes left in the chunk and any unfinished line are kept between
 * calls, so input may be cut anywhere.
 */
#include "download/ChunkedDecoder.h"

#include "download/HttpError.h"
#include "download/HttpLimits.h"

#include <algorithm>
#include <limits>

namespace morvel {

std::int64_t ChunkedDecoder::ParseChunkSize(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t");
    std::int64_t size = 0;
    // The first character that is no hex digit ends the number, so "1A;x=y" gives 26.
    for (std::size_t i = first == std::string_view::npos ? line.size() : first; i < line.size(); ++i) {
        const char c = line[i];
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // Checked before multiplying: from the largest size let through, size * 16 + 15 is exactly
        // the maximum.
        if (size > (std::numeric_limits<std::int64_t>::max() >> 4))
            throw HttpError("cannot read chunked body: chunk size " + std::string(line) + " is too large");
        size = size * 16 + digit;
    }
    return size;
}

std::size_t ChunkedDecoder::Feed(std::string_view bytes, const Sink& sink)
{
    std::size_t used = 0;
    while (used < bytes.size() && state_ != State::Done) {
        if (state_ == State::Data) {
            const auto take = static_cast<std::size_t>(
                std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(bytes.size() - used)));
            sink(bytes.data() + used, take);
            used += take;
            remaining_ -= static_cast<std::int64_t>(take);
            if (remaining_ == 0)
                state_ = State::DataLineEnd;
            continue;
        }
        // The framing states read whole lines, which may arrive split over several calls.
        const auto rest = bytes.substr(used);
        const auto lf = rest.find('\n');
        const std::size_t take = lf == std::string_view::npos ? rest.size() : lf + 1;
        partialLine_.append(rest.data(), take);
        used += take;
        std::string_view line(partialLine_);
        if (line.ends_with('\n'))
            line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
        // Checked before the line is known to be complete, so one that never ends fails instead of
        // growing partialLine_ without bound.
        if (line.size() > kMaxLineLength)
            throw HttpError("cannot read chunked body: a framing line is longer than " +
                            std::to_string(kMaxLineLength) + " bytes");
        if (lf == std::string_view::npos)
            break;
        switch (state_) {
        case State::SizeLine:
            remaining_ = ParseChunkSize(line);
            state_ = remaining_ == 0 ? State::Trailer : State::Data;
            break;
        case State::DataLineEnd:
            state_ = State::SizeLine;
            break;
        case State::Trailer:
            if (line.empty())
                state_ = State::Done;
            break;
        case State::Data:
        case State::Done:
            break;
        }
        partialLine_.clear();
    }
    // Less than bytes.size() only when the body ended inside bytes; what follows it is left to the
    // caller.
    return used;
}

} // namespace morvel
