#include "update/ResumeRules.h"

#include "download/AsciiText.h"
#include "download/HttpDate.h"
#include "download/ResponseHead.h"

#include <charconv>

namespace morvel {
namespace {

// Longer validators are not kept: no server needs them, and the description that holds one stays small.
constexpr std::size_t kMaximumValidatorLength = 200;

bool IsStrongEntityTag(std::string_view tag)
{
    // A strong tag is a quoted string without W/ in front; the quotes are part of it.
    if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"')
        return false;
    for (const char c : tag.substr(1, tag.size() - 2)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

std::optional<std::int64_t> DecimalOf(std::string_view text)
{
    std::int64_t value = 0;
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Whether head names its file by validator, the one the bytes kept were sent under: a server or a cache
// that ignores If-Range sends the range of whatever file it has now, under that file's own validator or
// none. An entity tag is compared as a strong one, a date as the same Last-Modified.
bool CarriesValidator(const ResponseHead& head, const std::string& validator)
{
    if (validator.empty())
        return false;
    const bool isTag = validator.front() == '"';
    const auto values = head.HeaderValues(isTag ? "ETag" : "Last-Modified");
    return values.size() == 1 && ascii::Trim(values.front()) == validator;
}

} // namespace

bool IsSendableValidator(std::string_view validator)
{
    if (validator.empty() || validator.size() > kMaximumValidatorLength)
        return false;
    for (const char c : validator) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F)
            return false;
    }
    return validator.front() == '"' ? IsStrongEntityTag(validator) : ParseHttpDate(validator).has_value();
}

std::optional<ResumePoint> ResumePointOf(const ResponseHead& head)
{
    if (head.StatusCode != 200)
        return std::nullopt;
    BodyFraming framing;
    try {
        framing = head.Framing();
    } catch (const std::exception&) { // a body whose end cannot be trusted is never resumed
        return std::nullopt;
    }
    if (framing.Chunked || framing.Length <= 0)
        return std::nullopt;
    if (const auto tag = head.Header("ETag")) {
        // A weak tag says nothing of the bytes; a Last-Modified beside it is not taken in its place.
        if (!IsStrongEntityTag(*tag) || tag->size() > kMaximumValidatorLength)
            return std::nullopt;
        return ResumePoint{*tag, framing.Length};
    }
    const auto modified = head.Header("Last-Modified");
    const auto date = head.Header("Date");
    if (!modified || !date || !IsSendableValidator(*modified))
        return std::nullopt;
    const auto modifiedAt = ParseHttpDate(*modified);
    const auto answeredAt = ParseHttpDate(*date);
    if (!modifiedAt || !answeredAt || *answeredAt - *modifiedAt < std::chrono::seconds(1))
        return std::nullopt;
    return ResumePoint{*modified, framing.Length};
}

bool ContinuesAt(const ResponseHead& head, std::int64_t from, const ResumePoint& point)
{
    if (head.StatusCode != 206 || from <= 0 || from >= point.Length)
        return false;
    const auto type = head.Header("Content-Type");
    if (type && ascii::Lower(*type).starts_with("multipart/"))
        return false;
    const auto range = head.HeaderValues("Content-Range");
    if (range.size() != 1)
        return false;
    std::string_view text = ascii::Trim(range.front());
    constexpr std::string_view kUnit = "bytes ";
    if (!ascii::EqualsNoCase(text.substr(0, kUnit.size()), kUnit))
        return false;
    text.remove_prefix(kUnit.size());
    const std::size_t dash = text.find('-');
    const std::size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return false;
    const auto first = DecimalOf(text.substr(0, dash));
    const auto last = DecimalOf(text.substr(dash + 1, slash - dash - 1));
    const auto total = DecimalOf(text.substr(slash + 1));
    if (first != from || last != point.Length - 1 || total != point.Length)
        return false;
    if (!CarriesValidator(head, point.Validator))
        return false;
    // The body must be the rest of the file and nothing else.
    try {
        const BodyFraming framing = head.Framing();
        return framing.Chunked || framing.Length == point.Length - from;
    } catch (const std::exception&) { // framing that cannot be trusted continues nothing
        return false;
    }
}

std::string RangeFrom(std::int64_t from)
{
    return "bytes=" + std::to_string(from) + "-";
}

} // namespace morvel
