#include "download/HttpDate.h"

#include "download/AsciiText.h"

#include <array>

namespace morvel {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};

// Takes a date apart from its front, piece by piece; a piece that is not there fails the date, and every
// later piece fails with it, so that one test at the end tells.
class DateReader
{
  public:
    explicit DateReader(std::string_view text) : rest_(text) {}

    // Exactly these characters, without regard to case.
    DateReader& Text(std::string_view expected)
    {
        ok_ = ok_ && rest_.size() >= expected.size() &&
              ascii::EqualsNoCase(rest_.substr(0, expected.size()), expected);
        return Skip(expected.size());
    }
    // The number of exactly `count` decimal digits.
    DateReader& Digits(std::size_t count, int& value)
    {
        value = 0;
        for (std::size_t i = 0; ok_ && i < count; ++i) {
            ok_ = i < rest_.size() && rest_[i] >= '0' && rest_[i] <= '9';
            value = value * 10 + (ok_ ? rest_[i] - '0' : 0);
        }
        return Skip(count);
    }
    // One of names, as its index.
    template <std::size_t N> DateReader& OneOf(const std::array<std::string_view, N>& names, int& index)
    {
        for (std::size_t i = 0; ok_ && i < N; ++i) {
            if (rest_.size() >= names[i].size() &&
                ascii::EqualsNoCase(rest_.substr(0, names[i].size()), names[i])) {
                index = static_cast<int>(i);
                return Skip(names[i].size());
            }
        }
        ok_ = false;
        return *this;
    }
    // Two digits, or a space and one: the day of the oldest form.
    DateReader& PaddedDigits(int& value)
    {
        if (ok_ && rest_.starts_with(' '))
            return Skip(1).Digits(1, value);
        return Digits(2, value);
    }
    // "hh:mm:ss".
    DateReader& TimeOfDay(int& hour, int& minute, int& second)
    {
        return Digits(2, hour).Text(":").Digits(2, minute).Text(":").Digits(2, second);
    }
    // Whether every piece was there and nothing follows them.
    bool Whole() const { return ok_ && rest_.empty(); }

  private:
    DateReader& Skip(std::size_t count)
    {
        rest_.remove_prefix(ok_ ? count : rest_.size());
        return *this;
    }

    std::string_view rest_;
    bool ok_ = true;
};

// The fields of a date as written, checked against the calendar and the clock.
struct DateFields
{
    int Year = 0;
    int Month = 0; // 0 for January
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;

    std::optional<std::chrono::sys_seconds> Time() const
    {
        using namespace std::chrono;
        const year_month_day date{year(Year), month(static_cast<unsigned>(Month + 1)),
                                  day(static_cast<unsigned>(Day))};
        // A leap second (60) is allowed, and counted into the next minute.
        if (!date.ok() || Hour > 23 || Minute > 59 || Second > 60)
            return std::nullopt;
        return sys_days(date) + hours(Hour) + minutes(Minute) + seconds(Second);
    }
};

// The two forms that begin with the day of the week and end in GMT: "<day>, dd<separator>Mon<separator>
// <year> hh:mm:ss GMT", day names and year digits as each form has them.
template <std::size_t N>
std::optional<DateFields> DayFirst(std::string_view text, const std::array<std::string_view, N>& dayNames,
                                   std::string_view separator, std::size_t yearDigits)
{
    DateFields fields;
    int weekday = 0; // read, not checked against the date: a server's slip there changes nothing
    if (!DateReader(text)
             .OneOf(dayNames, weekday)
             .Text(", ")
             .Digits(2, fields.Day)
             .Text(separator)
             .OneOf(kMonths, fields.Month)
             .Text(separator)
             .Digits(yearDigits, fields.Year)
             .Text(" ")
             .TimeOfDay(fields.Hour, fields.Minute, fields.Second)
             .Text(" GMT")
             .Whole())
        return std::nullopt;
    return fields;
}

} // namespace

std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text)
{
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    if (const auto fields = DayFirst(text, kDays, " ", 4))
        return fields->Time();
    // "Sunday, 06-Nov-94 08:49:37 GMT"
    if (auto fields = DayFirst(text, kLongDays, "-", 2)) {
        fields->Year += fields->Year < 70 ? 2000 : 1900;
        return fields->Time();
    }
    DateFields fields;
    int weekday = 0;
    // "Sun Nov  6 08:49:37 1994"
    if (DateReader(text)
            .OneOf(kDays, weekday)
            .Text(" ")
            .OneOf(kMonths, fields.Month)
            .Text(" ")
            .PaddedDigits(fields.Day)
            .Text(" ")
            .TimeOfDay(fields.Hour, fields.Minute, fields.Second)
            .Text(" ")
            .Digits(4, fields.Year)
            .Whole())
        return fields.Time();
    return std::nullopt;
}

} // namespace morvel
