#include "download/ResponseHead.h"
#include "download/HttpError.h"
#include "download/HttpLimits.h"
#include "tests/support/Splits.h"

#include <gtest/gtest.h>

#include <string>

namespace morvel {
namespace {

// Feeds bytes to a parser the way a connection might deliver them: in pieces ending at the given
// offsets, each call seeing what the previous ones left unconsumed. Returns the bytes left over.
std::string FeedInPieces(ResponseHeadParser& parser, const std::string& bytes,
                         const std::vector<std::size_t>& cuts, bool& tooLong)
{
    std::string pending;
    std::size_t from = 0;
    tooLong = false;
    auto feed = [&](std::size_t to) {
        pending += bytes.substr(from, to - from);
        from = to;
        try {
            pending.erase(0, parser.Feed(pending));
        } catch (const HttpError&) {
            tooLong = true;
        }
    };
    for (const auto cut : cuts) {
        if (!tooLong && !parser.Done())
            feed(cut);
    }
    if (!tooLong && !parser.Done())
        feed(bytes.size());
    return pending + bytes.substr(from);
}

TEST(ResponseHeadParser, ReadsHeadsFedInAnyPieces)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int code;
        std::size_t headerCount;
        std::string rest; // body bytes left after the head
    };
    const Case cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 200, 1, "abc"},
        {"bare LF", "HTTP/1.1 404 Not Found\nA: 1\nB: 2\n\n", 404, 2, ""},
        {"no reason", "HTTP/1.0 302\r\nLocation: /x\r\n\r\n", 302, 1, ""},
        {"status not a number", "HTTP/1.1 abc OK\r\n\r\nz", -1, 0, "z"},
        {"interim then final in one piece", "HTTP/1.1 103 Early\r\nLink: x\r\n\r\nHTTP/1.1 200 OK\r\n\r\n",
         103, 1, "HTTP/1.1 200 OK\r\n\r\n"},
        {"folded header", "HTTP/1.1 200 OK\r\nX: a\r\n  b\r\n\r\n", 200, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ForEachSplit(c.bytes.size(), [&](const std::vector<std::size_t>& cuts) {
            ResponseHeadParser parser;
            bool tooLong = false;
            const std::string rest = FeedInPieces(parser, c.bytes, cuts, tooLong);
            ASSERT_FALSE(tooLong);
            ASSERT_TRUE(parser.Done());
            EXPECT_EQ(parser.Head().StatusCode, c.code);
            EXPECT_EQ(parser.Head().Headers.size(), c.headerCount);
            EXPECT_EQ(rest, c.rest);
        });
    }
}

TEST(ResponseHeadParser, LimitsLinesTo16384Bytes)
{
    const std::string atLimit = "X: " + std::string(kMaxLineLength - 3, 'a');
    const std::string overLimit = atLimit + "a";
    struct Case
    {
        const char* name;
        std::string bytes;
        bool tooLong;
    };
    const Case cases[] = {
        {"header at the limit", "HTTP/1.1 200 OK\r\n" + atLimit + "\r\n\r\n", false},
        {"header over the limit", "HTTP/1.1 200 OK\r\n" + overLimit + "\r\n\r\n", true},
        {"status line over the limit", "HTTP/1.1 200 " + std::string(kMaxLineLength, 'x') + "\n\n", true},
        {"no LF yet past the limit", "HTTP/1.1 200 OK\r\n" + overLimit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, and cut at each offset around the line end, where the CR and the LF may come apart.
        const std::size_t lineEnd = c.bytes.find_last_of('a') + 1;
        for (const std::size_t cut : {std::size_t{0}, lineEnd, lineEnd + 1, lineEnd + 2}) {
            SCOPED_TRACE(cut);
            ResponseHeadParser parser;
            bool tooLong = false;
            FeedInPieces(parser, c.bytes,
                         cut == 0 || cut >= c.bytes.size() ? std::vector<std::size_t>{}
                                                           : std::vector<std::size_t>{cut},
                         tooLong);
            EXPECT_EQ(tooLong, c.tooLong);
        }
    }
}

TEST(ResponseHeadParser, RefusesWhatIsNoHeadAndHeadsPastTheirBounds)
{
    std::string manyLines = "HTTP/1.1 200 OK\r\n";
    for (std::size_t i = 0; i <= kMaxHeaderLines; ++i)
        manyLines += "X: 1\r\n";
    std::string manyInterims;
    for (std::size_t i = 0; i * 40 <= kMaxHeadBytes; ++i)
        manyInterims += "HTTP/1.1 100 Continue\r\nX: 0123456789\r\n\r\n";
    std::string bigHead = "HTTP/1.1 200 OK\r\n";
    while (bigHead.size() <= kMaxHeadBytes)
        bigHead += "X: " + std::string(1000, 'a') + "\r\n";
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"a body with no head", "MZ\x90 program\r\n\r\n"},
        {"empty status line", "\r\nHTTP/1.1 200 OK\r\n\r\n"},
        {"HTTP/2 status line", "HTTP/2 200\r\n\r\n"},
        {"lower case", "http/1.1 200 OK\r\n\r\n"},
        {"header lines past 1000", manyLines + "\r\n"},
        {"interim heads past 1 MiB", manyInterims},
        {"head past 1 MiB", bigHead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseHeadParser parser;
        std::string bytes = c.bytes;
        EXPECT_THROW(
            for (;;) {
                bytes.erase(0, parser.Feed(bytes));
                if (!parser.Done())
                    break;
                parser.StartNextHead();
            },
            HttpError);
    }
}

TEST(ResponseHeadParser, TakesTheLinesSoFarWhenTheConnectionEnds)
{
    ResponseHeadParser parser;
    const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Type: x\r\npartial";
    EXPECT_EQ(parser.Feed(bytes), bytes.find("partial"));
    EXPECT_FALSE(parser.Done());
    EXPECT_TRUE(parser.HasStatusLine());
    EXPECT_EQ(parser.Head().StatusCode, 200);
    EXPECT_FALSE(ResponseHeadParser().HasStatusLine());
}

// A Location's bytes above 127 go out percent-encoded, so the value keeps them; the status line, whose
// words reach messages, reads them as "?".
TEST(ResponseHead, KeepsHighBytesInValuesAndReadsThemAsQuestionMarksInTheStatusLine)
{
    ResponseHeadParser parser;
    parser.Feed("HTTP/1.1 404 N\xc3\xa3o\r\nLocation: /a\xc3\xb1o\r\n\r\n");
    EXPECT_EQ(parser.Head().StatusLine, "HTTP/1.1 404 N??o");
    EXPECT_EQ(parser.Head().Header("location"), "/a\xc3\xb1o");
}

TEST(ParseStatusCode, ReadsTheSecondToken)
{
    struct Case
    {
        const char* line;
        int code;
    };
    const Case cases[] = {{"HTTP/1.1 200 OK", 200},  {"HTTP/1.1 404", 404},   {"HTTP/1.1 99999 Big", 99999},
                          {"HTTP/1.1  200 OK", -1},  {"HTTP/1.1 2x0 OK", -1}, {"HTTP/1.1", -1},
                          {"HTTP/1.1 -5 Minus", -1}, {"garbage", -1},         {"HTTP/1.1 100 Continue", 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ParseStatusCode(c.line), c.code);
    }
}

TEST(ResponseHead, ReadsFramingAndKeepAlive)
{
    struct Case
    {
        const char* name;
        std::string head; // status line and header lines
        std::int64_t length;
        bool chunked;
        bool forbidsKeepAlive;
        bool refused = false;
    };
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const Case cases[] = {
        {"nothing declared", ok, -1, false, false},
        {"length", ok + "content-length: 100000\r\n", 100000, false, false},
        {"length beyond 32 bits", ok + "Content-Length: 5000000000\r\n", 5000000000, false, false},
        {"largest 63-bit length", ok + "Content-Length: 9223372036854775807\r\n", INT64_MAX, false, false},
        {"same length twice", ok + "Content-Length: 5\r\nContent-Length: 5, 5\r\n", 5, false, false},
        {"length past 63 bits", ok + "Content-Length: 9223372036854775808\r\n", 0, false, false, true},
        {"two lengths", ok + "Content-Length: 5\r\nContent-Length: 6\r\n", 0, false, false, true},
        {"length not a number", ok + "Content-Length: 12x\r\n", 0, false, false, true},
        {"negative length", ok + "Content-Length: -4\r\n", 0, false, false, true},
        {"plus sign", ok + "Content-Length: +4\r\n", 0, false, false, true},
        {"empty length", ok + "Content-Length:\r\n", 0, false, false, true},
        {"chunked", ok + "Transfer-Encoding: Chunked\r\n", -1, true, false},
        {"chunked under another coding", ok + "Transfer-Encoding: gzip, chunked\r\n", 0, false, false, true},
        {"chunked in a second header", ok + "Transfer-Encoding: x\r\nTransfer-Encoding: chunked\r\n", 0,
         false, false, true},
        {"chunked with a length", ok + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n", 0, false, false,
         true},
        {"connection close", ok + "Connection:  Close \r\n", -1, false, true},
        {"close among tokens", ok + "Connection: close, foo\r\n", -1, false, true},
        {"close in a second header", ok + "Connection: foo\r\nConnection: close\r\n", -1, false, true},
        {"proxy connection close", ok + "Proxy-Connection: close\r\n", -1, false, true},
        {"keep-alive", ok + "Connection: keep-alive\r\n", -1, false, false},
        {"HTTP/1.0 closes", "HTTP/1.0 200 OK\r\n", -1, false, true},
        {"HTTP/1.0 keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n", -1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseHeadParser parser;
        parser.Feed(c.head + "\r\n");
        ASSERT_TRUE(parser.Done());
        const ResponseHead& head = parser.Head();
        EXPECT_EQ(head.ForbidsKeepAlive(), c.forbidsKeepAlive);
        if (c.refused) {
            EXPECT_THROW(head.Framing(), HttpError);
            continue;
        }
        EXPECT_EQ(head.Framing().Length, c.length);
        EXPECT_EQ(head.Framing().Chunked, c.chunked);
    }
}

} // namespace
} // namespace morvel
