#include "download/ResponseHead.h"
#include "download/HttpLimits.h"

#include <gtest/gtest.h>

#include <functional>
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
        const auto used = parser.Feed(pending);
        if (used == kLineTooLong) {
            tooLong = true;
            return;
        }
        pending.erase(0, static_cast<std::size_t>(used));
    };
    for (const auto cut : cuts) {
        if (!tooLong && !parser.Done())
            feed(cut);
    }
    if (!tooLong && !parser.Done())
        feed(bytes.size());
    return pending + bytes.substr(from);
}

// Runs check on the head parsed from bytes fed whole, one byte at a time, and split at every offset.
void ForEachSplit(const std::string& bytes,
                  const std::function<void(ResponseHeadParser&, const std::string&, bool)>& check)
{
    std::vector<std::vector<std::size_t>> splits = {{}};
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        everyByte.push_back(i);
        splits.push_back({i});
    }
    splits.push_back(everyByte);
    for (const auto& cuts : splits) {
        SCOPED_TRACE(cuts.size() == 1 ? "split at " + std::to_string(cuts[0])
                                      : std::to_string(cuts.size()) + " cuts");
        ResponseHeadParser parser;
        bool tooLong = false;
        const std::string rest = FeedInPieces(parser, bytes, cuts, tooLong);
        check(parser, rest, tooLong);
    }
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
        {"folded header", "HTTP/1.1 200 OK\r\nX: a\r\n  b\r\n\r\n", 200, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ForEachSplit(c.bytes, [&](ResponseHeadParser& parser, const std::string& rest, bool tooLong) {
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
        ResponseHeadParser whole;
        EXPECT_EQ(whole.Feed(c.bytes) == kLineTooLong, c.tooLong);
    }
}

TEST(ResponseHeadParser, TakesTheLinesSoFarWhenTheConnectionEnds)
{
    ResponseHeadParser parser;
    const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Type: x\r\npartial";
    EXPECT_EQ(parser.Feed(bytes), static_cast<std::ptrdiff_t>(bytes.find("partial")));
    EXPECT_FALSE(parser.Done());
    EXPECT_TRUE(parser.HasStatusLine());
    EXPECT_EQ(parser.Head().StatusCode, 200);
    EXPECT_FALSE(ResponseHeadParser().HasStatusLine());
}

TEST(ResponseHead, ReadsHighBytesAsQuestionMarks)
{
    ResponseHeadParser parser;
    parser.Feed("HTTP/1.1 200 OK\r\nX: caf\xc3\xa9\r\n\r\n");
    EXPECT_EQ(parser.Head().Header("x"), "caf??");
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

TEST(ResponseHead, ReadsLengthEncodingAndKeepAlive)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::int64_t length;
        bool chunked;
        bool forbidsKeepAlive;
    };
    const Case cases[] = {
        {"nothing declared", {}, -1, false, false},
        {"length", {{"content-length", "100000"}}, 100000, false, false},
        {"length beyond 32 bits", {{"Content-Length", "5000000000"}}, 5000000000, false, false},
        {"length not a number", {{"Content-Length", "12x"}}, -1, false, false},
        {"negative length", {{"Content-Length", "-4"}}, -1, false, false},
        {"chunked among codings", {{"Transfer-Encoding", "gzip, CHUNKED"}}, -1, true, false},
        {"connection close", {{"Connection", " Close "}}, -1, false, true},
        {"proxy connection close", {{"Proxy-Connection", "close"}}, -1, false, true},
        {"keep-alive", {{"Connection", "keep-alive"}}, -1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseHead head;
        for (const auto& [name, value] : c.headers) {
            ResponseHeadParser parser;
            parser.Feed("HTTP/1.1 200 OK\r\n" + name + ":" + value + "\r\n\r\n");
            head.Headers.push_back(parser.Head().Headers.at(0));
        }
        EXPECT_EQ(head.ContentLength(), c.length);
        EXPECT_EQ(head.IsChunked(), c.chunked);
        EXPECT_EQ(head.ForbidsKeepAlive(), c.forbidsKeepAlive);
    }
}

} // namespace
} // namespace morvel
