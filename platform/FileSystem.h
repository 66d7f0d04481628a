#pragma once

#include "platform/HeldWait.h"
#include "platform/TemporaryFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvel {

// Which object a name stands for: two names with the same identity are links to one file.
struct FileIdentity
{
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file operations the update run needs, relative to the working directory. One seam, so that tests
// can make any single operation fail.
class FileSystem
{
  public:
    virtual ~FileSystem() = default;

    // True when path names a regular file (a symbolic link counts when its target is one); never raises.
    virtual bool FileExists(const std::string& path) = 0;
    // True when path names a folder (a symbolic link counts when its target is one); never raises.
    virtual bool IsFolder(const std::string& path) = 0;
    // The identity of what the name path itself stands for (a symbolic link is not followed), or nothing
    // when there is no such name; never raises.
    virtual std::optional<FileIdentity> IdentityOf(const std::string& path) = 0;
    // The permission bits of the file at path, or nothing when there is no such file.
    virtual std::optional<unsigned> PermissionsOf(const std::string& path) = 0;
    // Creates a new, empty temporary file in the folder of beside, for the new program to be written into
    // as it arrives, locked for as long as the returned object lives (see TemporaryFile). Once written
    // (TemporaryFile::Finish) the file gets permissions when given, else rwxr-xr-x less the umask; until
    // then it is its owner's alone. On failure nothing is left behind and std::system_error is raised.
    virtual std::unique_ptr<TemporaryFile> CreateTemporaryBeside(const std::string& beside,
                                                                 std::optional<unsigned> permissions) = 0;
    // Opens the temporary file name that an earlier run made beside beside (CreateTemporaryBeside) and
    // left (TemporaryFile::KeepOnClose), to go on writing it: locked as a new one is, cut to its first keep
    // bytes, the next byte going after them (Size() is keep). name is read from a file on disk and trusted
    // no further than its form: std::invalid_argument when it is not a name CreateTemporaryBeside gives
    // for beside, or keep is negative. Raises std::system_error when a live run holds the file, it holds
    // fewer than keep bytes, it is not a regular file with that one name (a symbolic link or a folder is
    // refused), or it cannot be opened; the file is then left as it was. permissions as for
    // CreateTemporaryBeside.
    virtual std::unique_ptr<TemporaryFile> ResumeTemporary(const std::string& beside, const std::string& name,
                                                           std::int64_t keep,
                                                           std::optional<unsigned> permissions) = 0;
    // Removes the temporary files that runs killed while writing left beside beside: names of the form
    // CreateTemporaryBeside gives, for beside alone, and only those whose lock no live run holds, but
    // never the one named keep, a partial file kept for the next try; and what a killed WriteWholeFile
    // left of a file of those names. Returns how many it removed; never raises.
    virtual int RemoveLeftoverTemporaries(const std::string& beside, const std::string& keep = "") = 0;
    // Puts bytes, a few hundred of them, at path whole or not at all, readable and writable by this user
    // alone: written to another name in the same folder, one that is never a temporary file's, then
    // renamed over path. Not waited onto the disk where
    // the system lets it be: after a power cut path may hold what it held before, or nothing. On failure
    // nothing new is left behind and std::system_error is raised; a run killed meanwhile leaves the other
    // name, which RemoveLeftoverTemporaries takes.
    virtual void WriteWholeFile(const std::string& path, std::string_view bytes) = 0;
    // The whole of the regular file at path, or nothing when there is none, it cannot be read, or it is
    // longer than maximum bytes; never raises.
    virtual std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maximum) = 0;
    // Gives the file at from a second name to without touching from; false when to exists or on failure.
    virtual bool LinkNoReplace(const std::string& from, const std::string& to) = 0;
    // Renames from to to; never replaces an existing to. False on failure.
    virtual bool RenameNoReplace(const std::string& from, const std::string& to) = 0;
    // Renames from to to in one step, replacing a file at to. Raises std::system_error on failure.
    virtual void RenameReplacing(const std::string& from, const std::string& to) = 0;
    // Removes the name path; false on failure.
    virtual bool Remove(const std::string& path) = 0;
    // The absolute path of the working directory, which every relative path here is taken from; empty
    // when the system cannot tell it. Never raises.
    virtual std::string WorkingFolder() = 0;
    // The steps so far that waited for a file another program held for a moment, in the order they
    // ended; none where the system never makes a step wait so.
    virtual std::vector<HeldWait> HeldWaits() { return {}; }
};

} // namespace morvel
