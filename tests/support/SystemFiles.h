#pragma once

// What the tests of the update run on real folders need of the system they run on, beyond its file system
// (MakeSystemServices): a way to make writing the new program fail part-way as a full disk does, and links
// to folders, where the system offers them. Each system's build brings its own answers, from
// tests/support/<system>/.

#include <cstdint>
#include <memory>
#include <system_error>

namespace morvel::test {

// The error this system's file calls give for a file that another program holds a moment.
std::error_code HeldFileError();
// Leaves that error as the calling thread's last error, where the system keeps one, as the calls that
// answer false do.
void LeaveHeldFileError();

// True where the tests can make symbolic links to folders.
extern const bool CanLinkFolders;

// Lowers the largest file this process may write for as long as it lives, so that writing the new program
// fails part-way the way a full disk makes it fail, for root as well. Where Available is false the system
// has no such limit and the object changes nothing.
class FileSizeLimit
{
  public:
    static const bool Available;

    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    // What the limit replaced, put back at the end.
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

} // namespace morvel::test
