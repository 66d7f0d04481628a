/*
 * Checks the rules that decide whether an interrupted download may go on from the bytes it already
 * has. Response heads are built by hand, so no server or file takes part. ResumePointOf reads the
 * first answer and gives the validator and total length to remember, or nothing; ContinuesAt then
 * holds a later answer against that point and the offset reached. The tests share no changing
 * state and can run in any order.
 */
#include "update/ResumeRules.h"
#include "download/ResponseHead.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace morvel {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A vector of pairs, not a map, keeps repeated headers, which the case with two ETags relies on.
ResponseHead Head(int code, Headers headers)
{
    // The code goes into both the status line and the number, so the two agree in every case.
    return {"HTTP/1.1 " + std::to_string(code) + " X", code, std::move(headers)};
}

// The server's own clock in the cases with a Date. A Last-Modified of 09:59:59 is one second
// before it and counts as strong; one equal to it does not, since the file could change again
// within that second.
constexpr char kDate[] = "Thu, 17 Dec 2026 10:00:00 GMT";

TEST(ResumeRules, AWholeAnswerIsResumableOnlyWithALengthAndAStrongValidator)
{
    struct Case
    {
        const char* name;
        ResponseHead head;
        // Empty where the download would have to start again from the first byte.
        std::optional<ResumePoint> point;
    };
    // A weak ETag is refused even beside a day-old Last-Modified: the date does not step in for
    // it. The chunked and up-to-the-close answers carry a strong ETag but state no total length,
    // so there is nothing to check a later range against.
    const Case cases[] = {
        {"strong ETag", Head(200, {{"Content-Length", "900"}, {"ETag", "\"v1\""}}),
         ResumePoint{"\"v1\"", 900}},
        {"weak ETag", Head(200, {{"Content-Length", "900"}, {"ETag", "W/\"v1\""}}), std::nullopt},
        {"weak ETag beside an old date",
         Head(200, {{"Content-Length", "900"},
                    {"ETag", "W/\"v1\""},
                    {"Last-Modified", "Wed, 16 Dec 2026 10:00:00 GMT"},
                    {"Date", kDate}}),
         std::nullopt},
        {"Last-Modified a day old",
         Head(200, {{"Content-Length", "900"},
                    {"Last-Modified", "Wed, 16 Dec 2026 10:00:00 GMT"},
                    {"Date", kDate}}),
         ResumePoint{"Wed, 16 Dec 2026 10:00:00 GMT", 900}},
        {"Last-Modified one second old",
         Head(200, {{"Content-Length", "900"},
                    {"Last-Modified", "Thu, 17 Dec 2026 09:59:59 GMT"},
                    {"Date", kDate}}),
         ResumePoint{"Thu, 17 Dec 2026 09:59:59 GMT", 900}},
        {"Last-Modified in the same second",
         Head(200, {{"Content-Length", "900"}, {"Last-Modified", kDate}, {"Date", kDate}}), std::nullopt},
        {"Last-Modified without Date",
         Head(200, {{"Content-Length", "900"}, {"Last-Modified", "Wed, 16 Dec 2026 10:00:00 GMT"}}),
         std::nullopt},
        {"no validator", Head(200, {{"Content-Length", "900"}}), std::nullopt},
        {"chunked", Head(200, {{"Transfer-Encoding", "chunked"}, {"ETag", "\"v1\""}}), std::nullopt},
        {"up to the close", Head(200, {{"ETag", "\"v1\""}}), std::nullopt},
        {"an ETag that could add a line", Head(200, {{"Content-Length", "9"}, {"ETag", "\"a\rb\""}}),
         std::nullopt},
        {"an ETag without quotes", Head(200, {{"Content-Length", "9"}, {"ETag", "v1"}}), std::nullopt},
        {"not a 200", Head(203, {{"Content-Length", "900"}, {"ETag", "\"v1\""}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares validator and length together; the ETag is kept with its quotes, just as it was
        // received.
        EXPECT_EQ(ResumePointOf(c.head), c.point);
    }
}

TEST(ResumeRules, OnlyTheExactRestOfTheFileContinues)
{
    // With 400 of 1000 bytes held, the rest is bytes 400 to 999. The end is inclusive, so that is
    // 999 - 400 + 1 = 600 bytes.
    const ResumePoint point{"\"v1\"", 1000};
    struct Case
    {
        const char* name;
        ResponseHead head;
        bool continues;
    };
    // The chunked rest is accepted without a Content-Length, as chunks mark their own end. A
    // changed, missing, weak or doubled ETag is refused even though range and length fit: joining
    // bytes of two different files would give a broken program.
    const Case cases[] = {
        {"the rest",
         Head(206, {{"Content-Range", "bytes 400-999/1000"}, {"Content-Length", "600"}, {"ETag", "\"v1\""}}),
         true},
        {"the rest, chunked",
         Head(
             206,
             {{"Content-Range", "bytes 400-999/1000"}, {"Transfer-Encoding", "chunked"}, {"ETag", "\"v1\""}}),
         true},
        // A server that ignores If-Range sends the range of the file it holds now.
        {"the rest under another ETag",
         Head(206, {{"Content-Range", "bytes 400-999/1000"}, {"Content-Length", "600"}, {"ETag", "\"v2\""}}),
         false},
        {"the rest without an ETag",
         Head(206, {{"Content-Range", "bytes 400-999/1000"}, {"Content-Length", "600"}}), false},
        {"the rest under the weak form of the ETag",
         Head(206,
              {{"Content-Range", "bytes 400-999/1000"}, {"Content-Length", "600"}, {"ETag", "W/\"v1\""}}),
         false},
        {"the rest under two ETags",
         Head(206, {{"Content-Range", "bytes 400-999/1000"},
                    {"Content-Length", "600"},
                    {"ETag", "\"v1\""},
                    {"ETag", "\"v2\""}}),
         false},
        {"another start", Head(206, {{"Content-Range", "bytes 300-999/1000"}, {"Content-Length", "700"}}),
         false},
        {"another total", Head(206, {{"Content-Range", "bytes 400-1199/1200"}, {"Content-Length", "800"}}),
         false},
        {"not to the end", Head(206, {{"Content-Range", "bytes 400-499/1000"}, {"Content-Length", "100"}}),
         false},
        {"an unknown total", Head(206, {{"Content-Range", "bytes 400-999/*"}, {"Content-Length", "600"}}),
         false},
        {"a length that is not the rest",
         Head(206, {{"Content-Range", "bytes 400-999/1000"}, {"Content-Length", "500"}}), false},
        {"up to the close", Head(206, {{"Content-Range", "bytes 400-999/1000"}}), false},
        {"multipart",
         Head(206, {{"Content-Type", "multipart/byteranges; boundary=x"}, {"Content-Length", "700"}}), false},
        {"two ranges",
         Head(206, {{"Content-Range", "bytes 400-999/1000"},
                    {"Content-Range", "bytes 400-999/1000"},
                    {"Content-Length", "600"}}),
         false},
        {"signs in the numbers",
         Head(206, {{"Content-Range", "bytes +400-999/1000"}, {"Content-Length", "600"}}), false},
        {"another unit", Head(206, {{"Content-Range", "items 400-999/1000"}, {"Content-Length", "600"}}),
         false},
        {"a 200", Head(200, {{"Content-Range", "bytes 400-999/1000"}, {"Content-Length", "600"}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContinuesAt(c.head, 400, point), c.continues);
    }
    // Bytes count from 0, so the 400 held are 0 to 399 and the request starts at 400, with its end
    // left open.
    EXPECT_EQ(RangeFrom(400), "bytes=400-");
}

// A resume point named by a date goes on only under the same Last-Modified.
TEST(ResumeRules, ADateContinuesOnlyUnderTheSameLastModified)
{
    const ResumePoint point{"Wed, 16 Dec 2026 10:00:00 GMT", 1000};
    // Range and length always fit the point here, so the validator passed in alone decides the
    // result.
    const auto rest = [](Headers validator) {
        Headers headers = {{"Content-Range", "bytes 400-999/1000"}, {"Content-Length", "600"}};
        headers.insert(headers.end(), validator.begin(), validator.end());
        return Head(206, std::move(headers));
    };
    EXPECT_TRUE(ContinuesAt(rest({{"Last-Modified", "Wed, 16 Dec 2026 10:00:00 GMT"}}), 400, point));
    EXPECT_FALSE(ContinuesAt(rest({{"Last-Modified", "Thu, 17 Dec 2026 10:00:00 GMT"}}), 400, point));
    EXPECT_FALSE(ContinuesAt(rest({}), 400, point));
    // An ETag cannot stand in for the date, as the point holds no ETag to compare it with.
    EXPECT_FALSE(ContinuesAt(rest({{"ETag", "\"v1\""}}), 400, point));
}

} // namespace
} // namespace morvel
