#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

struct ResponseHead;

// What lets a later request go on with a body where an earlier one broke off: the validator If-Range
// carries, which makes the server send the rest only of the very same file, and the full length the
// first answer declared.
struct ResumePoint
{
    std::string Validator;
    std::int64_t Length = 0;
    bool operator==(const ResumePoint&) const = default;
};

// The resume point of a first, whole answer (200), or nothing when a broken-off body of it could not be
// resumed safely: it must declare its length (not chunked, not up to the close) and name the file by a
// strong validator, a strong ETag or else a Last-Modified at least one second older than the answer's
// Date. A weak ETag, or a date within the second the answer was made, may stand for more than one
// version of the file.
std::optional<ResumePoint> ResumePointOf(const ResponseHead& head);

// Whether a 206 answer to "Range: bytes=from-" goes on with the file of the resume point at from: one
// range, its Content-Range exactly "bytes from-(length-1)/length", and the very validator of the resume
// point (the same strong ETag, or the same Last-Modified when the point is a date), since a server that
// ignores If-Range sends the range of whatever file it holds now. A chunked body is not held to its
// length here: the caller holds the file to its length as the body arrives.
bool ContinuesAt(const ResponseHead& head, std::int64_t from, const ResumePoint& point);

// The Range value that asks for the body from byte from on.
std::string RangeFrom(std::int64_t from);

// A validator read back from a file on disk is fit to be sent again: printable ASCII, within the bound
// of a header value, a strong ETag or a date.
bool IsSendableValidator(std::string_view validator);

} // namespace morvel
