#include "download/body/ChunkedDecoder.h"

#include "download/HttpError.h"
#include "download/HttpLimits.h"

#include <algorithm>
#include <limits>

namespace morvel {

std::int64_t ChunkedDecoder::ParseChunkSize(std::string_view line)
{
    // chunk-size = 1*HEXDIG, then optional blanks and a ";" extension. Anything else is a broken or
    // hostile frame, and reading it as some size would put the wrong bytes in the body.
    std::int64_t size = 0;
    std::size_t i = 0;
    for (; i < line.size(); ++i) {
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
        if (size > (std::numeric_limits<std::int64_t>::max() >> 4))
            throw HttpError("cannot read chunked body: chunk size " + std::string(line) + " is too large");
        size = size * 16 + digit;
    }
    const auto rest = line.substr(i);
    const auto afterBlanks = rest.find_first_not_of(" \t");
    if (i == 0 || (afterBlanks != std::string_view::npos && rest[afterBlanks] != ';'))
        throw HttpError("cannot read chunked body: \"" + std::string(line.substr(0, 40)) +
                        "\" is no chunk size");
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
        // The limit counts the line without its line end, however the CR and LF were split.
        if (line.ends_with('\n'))
            line.remove_suffix(1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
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
            // Data that runs past its chunk's size means the frame is broken: never skip the rest.
            if (!line.empty())
                throw HttpError("cannot read chunked body: a chunk holds more bytes than its size");
            state_ = State::SizeLine;
            break;
        case State::Trailer:
            if (line.empty())
                state_ = State::Done;
            else if (++trailerLines_ > kMaxHeaderLines)
                throw HttpError("cannot read chunked body: more than " + std::to_string(kMaxHeaderLines) +
                                " trailer lines");
            break;
        case State::Data:
        case State::Done:
            break;
        }
        partialLine_.clear();
    }
    return used;
}

} // namespace morvel
