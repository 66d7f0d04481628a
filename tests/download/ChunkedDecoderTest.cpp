#include "download/ChunkedDecoder.h"
#include "download/HttpError.h"
#include "download/HttpLimits.h"

#include <gtest/gtest.h>

#include <string>

namespace morvel {
namespace {

struct Decoded
{
    std::string content;
    std::size_t consumed = 0;
    bool done = false;
};

// Decodes bytes delivered in pieces that end at the given offsets.
Decoded Decode(const std::string& bytes, const std::vector<std::size_t>& cuts)
{
    ChunkedDecoder decoder;
    Decoded out;
    const ChunkedDecoder::Sink sink = [&](const char* data, std::size_t size) {
        out.content.append(data, size);
    };
    std::size_t from = 0;
    auto ends = cuts;
    ends.push_back(bytes.size());
    for (const auto to : ends) {
        if (decoder.Done())
            break;
        const std::size_t used = decoder.Feed(std::string_view(bytes).substr(from, to - from), sink);
        out.consumed += used;
        EXPECT_TRUE(used == to - from || decoder.Done());
        from = to;
    }
    out.done = decoder.Done();
    return out;
}

TEST(ChunkedDecoder, DecodesBodiesFedInAnyPieces)
{
    struct Case
    {
        const char* name;
        std::string body;    // the chunked bytes, framing included
        std::string content; // the joined chunk data
        std::string after;   // bytes after the body that are not consumed
    };
    const Case cases[] = {
        {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", ""},
        {"upper-case hex and extension", "A;name=v\r\n0123456789\r\n0\r\n\r\n", "0123456789", ""},
        {"trailer lines", "3\r\nabc\r\n0\r\nX-Sum: 1\r\nY: 2\r\n\r\n", "abc", ""},
        {"bare LF", "3\nabc\n0\n\n", "abc", ""},
        {"no hex number counts as 0", "zz\r\n\r\n", "", ""},
        {"stops at the end of the body", "2\r\nab\r\n0\r\n\r\nHTTP/1.1 200", "ab", "HTTP/1.1 200"},
        {"data holding CR LF", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.body;
        std::vector<std::vector<std::size_t>> splits = {{}};
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < bytes.size(); ++i) {
            splits.push_back({i});
            everyByte.push_back(i);
        }
        splits.push_back(everyByte);
        for (const auto& cuts : splits) {
            SCOPED_TRACE(cuts.size() == 1 ? "split at " + std::to_string(cuts[0])
                                          : std::to_string(cuts.size()) + " cuts");
            const Decoded decoded = Decode(bytes, cuts);
            EXPECT_TRUE(decoded.done);
            EXPECT_EQ(decoded.content, c.content);
            // Every framing byte up to the empty line after the trailer counts as consumed.
            EXPECT_EQ(decoded.consumed, bytes.size() - c.after.size());
        }
    }
}

TEST(ChunkedDecoder, WaitsForTheLastChunk)
{
    const Decoded decoded = Decode("5\r\nhello\r\n", {});
    EXPECT_FALSE(decoded.done);
    EXPECT_EQ(decoded.content, "hello");
}

TEST(ChunkedDecoder, ParsesSizesBeyond32Bits)
{
    EXPECT_EQ(ChunkedDecoder::ParseChunkSize("100000000"), 4294967296);
    EXPECT_EQ(ChunkedDecoder::ParseChunkSize("  7fffffffffffffff"), INT64_MAX);
    EXPECT_EQ(ChunkedDecoder::ParseChunkSize(";ext"), 0);
    EXPECT_THROW(ChunkedDecoder::ParseChunkSize("10000000000000000"), HttpError);
}

TEST(ChunkedDecoder, RefusesFramingLinesOverTheLimit)
{
    ChunkedDecoder decoder;
    const std::string longSizeLine = "5;" + std::string(kMaxLineLength, 'x') + "\r\n";
    EXPECT_THROW(decoder.Feed(longSizeLine, [](const char*, std::size_t) {}), HttpError);
}

} // namespace
} // namespace morvel
