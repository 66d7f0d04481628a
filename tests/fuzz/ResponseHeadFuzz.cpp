// The response head parser and the framing it gives: no crash, no undefined behaviour, and the same
// outcome whether the bytes come whole or one at a time.
#include "download/HttpError.h"
#include "download/ResponseHead.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Everything a head leads to, as text, so that two runs can be compared.
std::string Outcome(std::string_view bytes, std::size_t piece)
{
    using namespace morvel;
    ResponseHeadParser parser;
    std::string pending;
    std::string out;
    std::size_t fed = 0;
    try {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            pending.append(bytes.substr(at, piece));
            fed = std::min(bytes.size(), at + piece);
            pending.erase(0, parser.Feed(pending));
            // Interim heads are skipped, as the client skips them.
            while (parser.Done() && parser.Head().StatusCode >= 100 && parser.Head().StatusCode <= 199 &&
                   parser.Head().StatusCode != 101) {
                parser.StartNextHead();
                pending.erase(0, parser.Feed(pending));
            }
            if (parser.Done())
                break;
        }
        const ResponseHead& head = parser.Head();
        out = std::to_string(parser.Done()) + " " + std::to_string(head.StatusCode) + " " +
              std::to_string(head.Headers.size()) + " " + std::to_string(head.ForbidsKeepAlive()) + " rest " +
              std::to_string(pending.size() + bytes.size() - fed);
        const BodyFraming framing = head.Framing();
        out += " " + std::to_string(framing.Chunked) + " " + std::to_string(framing.Length);
    } catch (const HttpError& error) {
        out += std::string(" raised: ") + error.what();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string whole = Outcome(bytes, bytes.size() + 1);
    if (size <= 4096 && Outcome(bytes, 1) != whole)
        std::abort(); // the outcome must not depend on how the reads split
    return 0;
}
