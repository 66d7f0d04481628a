#pragma once

#include "update/ResumeRules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

// What a run that ended part-way through its download leaves beside the partial file, so that the next
// run for the same address and program file can go on from there. It names the address by a SHA-256 of
// it without its user information, so that a password in the URL is never written to disk, not even as
// a digest that the likely passwords could be tried against.
struct PartialDescription
{
    std::string AddressDigest; // 64 lower-case hexadecimal digits
    std::string FileName;      // the partial file, in the program file's folder
    ResumePoint Point;
    std::int64_t Stored = 0;  // bytes known to be on disk when this was written
    std::int64_t SavedAt = 0; // seconds since 1970, UTC

    bool operator==(const PartialDescription&) const = default;

    std::string Text() const;
    // The description text holds, or nothing when it is not exactly one: the file comes from the disk
    // and is read as hostile, within kMaximumSize, and its length within the bound on a download's
    // (kDefaultMaximumBodySize). It says nothing of the partial file it names, which the caller checks.
    static std::optional<PartialDescription> Parse(std::string_view text);
    static constexpr std::size_t kMaximumSize = 1024;
};

// The digest a description names an address by: of the URL as the client reads it (ParseUrl), without
// its user name and password, so that the same address with other credentials is the same download.
// Empty for a URL the client refuses.
std::string AddressDigestOf(const std::string& url);

} // namespace morvel
