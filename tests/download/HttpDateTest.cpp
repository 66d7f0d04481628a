#include "download/HttpDate.h"
#include "download/ResponseHead.h"
#include "download/RetryAfter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvel {
namespace {

using namespace std::chrono_literals;

std::optional<std::int64_t> SecondsOf(std::string_view text)
{
    const auto time = ParseHttpDate(text);
    return time ? std::optional<std::int64_t>(time->time_since_epoch().count()) : std::nullopt;
}

TEST(ParseHttpDate, ReadsTheThreeFormsAndNothingElse)
{
    struct Case
    {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Sun Nov 06 08:49:37 1994", 784111777},
        {"sun, 06 nov 1994 08:49:37 gmt", 784111777},
        {"Thu, 29 Feb 2024 23:59:59 GMT", 1709251199},
        {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
        {"Tuesday, 01-Jan-69 00:00:00 GMT", 3124224000},
        {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228800}, // a leap second, into the next minute
        // The weekday is read, not checked.
        {"Mon, 06 Nov 1994 08:49:37 GMT", 784111777},
        // Not a date that exists, or a field out of range.
        {"Fri, 29 Feb 2019 00:00:00 GMT", std::nullopt},
        {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:61 GMT", std::nullopt},
        // Off the forms.
        {"", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun Nov 6 08:49:37 1994", std::nullopt},
        {"Sun Nov  6 08:49:37 94", std::nullopt},
        {"120", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SecondsOf(c.text), c.seconds);
    }
}

TEST(RetryAfterOf, ReadsSecondsOrADateFromTheAnswersOwnDate)
{
    const auto now = std::chrono::system_clock::time_point(
        std::chrono::sys_days(std::chrono::year(2024) / std::chrono::March / 1));
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::chrono::seconds> wait;
    };
    const Case cases[] = {
        {"seconds", {{"Retry-After", "120"}}, 120s},
        {"no wait", {{"Retry-After", "0"}}, 0s},
        {"seconds past any wait, held", {{"Retry-After", "99999999999999999999999"}}, kLongestRetryAfter},
        {"a date against the answer's Date",
         {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}, {"Retry-After", "Sun, 06 Nov 1994 08:50:07 GMT"}},
         30s},
        {"a date against the clock", {{"Retry-After", "Fri, 01 Mar 2024 00:00:45 GMT"}}, 45s},
        {"a date against the clock where Date is not one",
         {{"Date", "yesterday"}, {"Retry-After", "Fri, 01 Mar 2024 00:00:45 GMT"}},
         45s},
        {"a date already past", {{"Retry-After", "Sun, 06 Nov 1994 08:49:37 GMT"}}, 0s},
        {"a date far ahead, held", {{"Retry-After", "Fri, 01 Mar 2999 00:00:00 GMT"}}, kLongestRetryAfter},
        {"none", {}, std::nullopt},
        {"empty", {{"Retry-After", ""}}, std::nullopt},
        {"negative", {{"Retry-After", "-5"}}, std::nullopt},
        {"a fraction", {{"Retry-After", "1.5"}}, std::nullopt},
        {"a number and words", {{"Retry-After", "10 seconds"}}, std::nullopt},
        {"garbage", {{"Retry-After", "soon"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseHead head;
        head.StatusLine = "HTTP/1.1 503 Service Unavailable";
        head.StatusCode = 503;
        head.Headers = c.headers;
        EXPECT_EQ(RetryAfterOf(head, now), c.wait);
    }
}

} // namespace
} // namespace morvel
