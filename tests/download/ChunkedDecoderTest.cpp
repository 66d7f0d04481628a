/*
 * Checks the decoder of HTTP chunked bodies by what it hands to its sink, how many bytes it takes
 * and when it reports the end. Decode drives one decoder over bytes cut at chosen offsets and
 * gathers these results, which must not depend on where the pieces end. Broken framing is fed to a
 * decoder directly, whole and byte by byte, and must raise HttpError.
 */
#include "download/body/ChunkedDecoder.h"
#include "download/HttpError.h"
#include "download/HttpLimits.h"
#include "tests/support/Splits.h"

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
    // The end of the bytes closes the last piece, so no cuts means a single piece, and a cut at
    // that very end leaves an empty one after it. Cuts must ascend, since each piece starts where
    // the one before ended.
    ends.push_back(bytes.size());
    for (const auto to : ends) {
        if (decoder.Done())
            break;
        const std::size_t used = decoder.Feed(std::string_view(bytes).substr(from, to - from), sink);
        out.consumed += used;
        // A piece may be left partly unread only when the body ended inside it; otherwise going on
        // to the next piece would lose bytes.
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
    // In the row that stops at the end of the body, 12 of the 24 bytes come after it, so 12 must
    // be consumed.
    const Case cases[] = {
        {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", ""},
        {"upper-case hex and extension", "A;name=v\r\n0123456789\r\n0\r\n\r\n", "0123456789", ""},
        {"trailer lines", "3\r\nabc\r\n0\r\nX-Sum: 1\r\nY: 2\r\n\r\n", "abc", ""},
        {"bare LF", "3\nabc\n0\n\n", "abc", ""},
        {"blanks before an extension", "3 ;x\r\nabc\r\n0\r\n\r\n", "abc", ""},
        {"stops at the end of the body", "2\r\nab\r\n0\r\n\r\nHTTP/1.1 200", "ab", "HTTP/1.1 200"},
        {"data holding CR LF", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ForEachSplit(c.body.size(), [&](const std::vector<std::size_t>& cuts) {
            const Decoded decoded = Decode(c.body, cuts);
            EXPECT_TRUE(decoded.done);
            EXPECT_EQ(decoded.content, c.content);
            // Every framing byte up to the empty line after the trailer counts as consumed.
            EXPECT_EQ(decoded.consumed, c.body.size() - c.after.size());
        });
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
    // A 1 and eight hexadecimal zeros is 16^8 = 4294967296, one past the largest unsigned 32-bit
    // value.
    EXPECT_EQ(ChunkedDecoder::ParseChunkSize("100000000"), 4294967296);
    EXPECT_EQ(ChunkedDecoder::ParseChunkSize("7fffffffffffffff"), INT64_MAX);
    EXPECT_EQ(ChunkedDecoder::ParseChunkSize("0;ext"), 0);
}

TEST(ChunkedDecoder, RefusesBrokenFraming)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // 8000000000000000 is 2^63, one past INT64_MAX; 10000000000000000 is 2^64, which would wrap to
    // 0 in 64 bits and pass for the last chunk.
    const Case cases[] = {
        {"data past its size", "3\r\nabcdef\r\n0\r\n\r\n"},
        {"blank size line in the middle", "3\r\nabc\r\n\r\n3\r\ndef\r\n0\r\n\r\n"},
        {"size not hexadecimal", "zz\r\n\r\n"},
        {"garbage after the size", "3x\r\nabc\r\n0\r\n\r\n"},
        {"negative size", "-3\r\nabc\r\n0\r\n\r\n"},
        {"blanks before the size", " 3\r\nabc\r\n0\r\n\r\n"},
        {"size past 63 bits", "8000000000000000\r\n"},
        {"size far past 63 bits", "10000000000000000\r\n"},
        {"size line over the limit", "5;" + std::string(kMaxLineLength, 'x') + "\r\n"},
        {"trailer lines past 1000", "0\r\n" +
                                        [] {
                                            std::string lines;
                                            // Counting up to and including the limit makes one
                                            // line too many.
                                            for (std::size_t i = 0; i <= kMaxHeaderLines; ++i)
                                                lines += "T: 1\r\n";
                                            return lines;
                                        }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t piece : {c.bytes.size(), std::size_t{1}}) {
            ChunkedDecoder decoder;
            EXPECT_THROW(
                {
                    for (std::size_t at = 0; at < c.bytes.size(); at += piece)
                        decoder.Feed(std::string_view(c.bytes).substr(at, piece),
                                     [](const char*, std::size_t) {});
                },
                HttpError);
        }
    }
}

TEST(ChunkedDecoder, CountsTheLineLimitWithoutTheLineEndHoweverItIsSplit)
{
    // With "1;" in front, the line is exactly kMaxLineLength characters.
    const std::string atLimit = "1;" + std::string(kMaxLineLength - 2, 'x');
    const std::string bytes = atLimit + "\r\nz\r\n0\r\n\r\n";
    // The cuts fall before the CR, between CR and LF, and at the end. In the second, the CR
    // arrives without its LF on a line already at the limit, and must not count towards it.
    for (const std::size_t cut : {atLimit.size(), atLimit.size() + 1, bytes.size()}) {
        SCOPED_TRACE(cut);
        const Decoded decoded = Decode(bytes, {cut});
        EXPECT_TRUE(decoded.done);
        EXPECT_EQ(decoded.content, "z");
    }
}

} // namespace
} // namespace morvel
