#pragma once

#include "update/ResumeRules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

// What a run that ended part-way through its download leaves beside the partial file, so that the next
// run for the same address and program file can go on from there. It names the address by its SHA-256
// alone, so that a password in the URL is never written to disk.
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
    // and is read as hostile, within kMaximumSize. It says nothing of the partial file it names, which
    // the caller checks.
    static std::optional<PartialDescription> Parse(std::string_view text);
    static constexpr std::size_t kMaximumSize = 1024;
};

// The digest a description names an address by.
std::string AddressDigestOf(const std::string& url);

} // namespace morvel
