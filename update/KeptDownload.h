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
//
// Only a run whose download is checked whole (a pin or a signature) keeps one for a later run or goes on
// with one: a file replaced on the server by another of the same size and time stamp may keep its
// validator, and days later a resume without a check would install a mix of the two. An unchecked run
// goes on with a broken download within the run only, where the window is seconds.
class KeptDownload
{
  public:
    // How long a partial download is kept for a later run.
    static constexpr std::chrono::hours kKeptFor{7 * 24};

    // Reads the description a former run left beside target. One for another address, older than
    // kKeptFor, dated in the future or unreadable is removed, and so is any when laterRuns is false (the
    // download is not checked whole): its partial file then goes with the other leftovers.
    KeptDownload(FileSystem& files, const std::string& target, const std::string& url, bool laterRuns,
                 std::chrono::system_clock::time_point now);

    // The partial download a former run left for this address, fit to go on with as far as its
    // description tells; nothing when there is none.
    const std::optional<PartialDescription>& Found() const { return found_; }
    // Whether a partial download is kept for a later run.
    bool ForLaterRuns() const { return laterRuns_; }
    // Writes the description of the partial file fileName holding its first stored bytes of the file
    // point names; only once those bytes are on disk, and only for a later run. A description that
    // cannot be written, or that a later run would refuse to read, leaves none: the next run then begins
    // again, which is no failure of this one.
    void Describe(const std::string& fileName, const ResumePoint& point, std::int64_t stored);
    // Removes the description, so that no run goes on with the partial file, from before the first byte
    // it counts is changed.
    void Forget();
    // The descriptions former runs left that this one removed: 0 or 1.
    int LeftoversRemoved() const { return leftoversRemoved_; }

  private:
    FileSystem& files_;
    std::string path_;
    std::string addressDigest_;
    bool laterRuns_;
    std::chrono::system_clock::time_point now_;
    std::optional<PartialDescription> found_;
    bool described_ = false;  // a description may stand on disk
    bool formerRuns_ = false; // the one on disk is a former run's
    int leftoversRemoved_ = 0;
};

} // namespace morvel
