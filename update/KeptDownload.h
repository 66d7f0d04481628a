#pragma once

#include "update/PartialDescription.h"

#include <chrono>
#include <optional>
#include <string>

namespace morvel {

class FileSystem;

// The partial download a run leaves for the next one: the description beside the program file of the
// partial file that holds it, read when a run begins and written again each time more of the file is
// known to be on disk.
class KeptDownload
{
  public:
    // How long a partial download is kept for a later run.
    static constexpr std::chrono::hours kKeptFor{7 * 24};

    // Reads the description a former run left beside target. One for another address, older than
    // kKeptFor, dated in the future or unreadable is removed: its partial file then goes with the other
    // leftovers.
    KeptDownload(FileSystem& files, const std::string& target, const std::string& url,
                 std::chrono::system_clock::time_point now);

    // The partial download a former run left for this address, fit to go on with as far as its
    // description tells; nothing when there is none.
    const std::optional<PartialDescription>& Found() const { return found_; }
    // Writes the description of the partial file fileName holding its first stored bytes of the file
    // point names; only once those bytes are on disk. A description that cannot be written leaves none:
    // the next run then begins again, which is no failure of this one.
    void Describe(const std::string& fileName, const ResumePoint& point, std::int64_t stored);
    // Removes the description, so that no run goes on with the partial file, from before the first byte
    // it counts is changed.
    void Forget();

  private:
    FileSystem& files_;
    std::string path_;
    std::string addressDigest_;
    std::chrono::system_clock::time_point now_;
    std::optional<PartialDescription> found_;
    bool described_ = false; // a description may stand on disk
};

} // namespace morvel
