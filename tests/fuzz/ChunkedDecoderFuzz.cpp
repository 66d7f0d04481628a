// The chunked decoder: no crash, no undefined behaviour, and the same content, end and failure whether
// the bytes come whole or one at a time.
#include "download/HttpError.h"
#include "download/body/ChunkedDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string Outcome(std::string_view bytes, std::size_t piece)
{
    using namespace morvel;
    ChunkedDecoder decoder;
    std::string content;
    std::size_t consumed = 0;
    const ChunkedDecoder::Sink sink = [&](const char* data, std::size_t size) { content.append(data, size); };
    try {
        for (std::size_t at = 0; at < bytes.size() && !decoder.Done(); at += piece) {
            const auto part = bytes.substr(at, piece);
            const std::size_t used = decoder.Feed(part, sink);
            if (used > part.size() || (used < part.size() && !decoder.Done()))
                std::abort(); // all is consumed unless the body ended
            consumed += used;
        }
    } catch (const HttpError&) {
        return "raised";
    }
    return std::to_string(decoder.Done()) + " " + std::to_string(consumed) + " " + content;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (Outcome(bytes, bytes.size() + 1) != Outcome(bytes, 1))
        std::abort(); // the outcome must not depend on how the reads split
    return 0;
}
