#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace morvel {

// The file operations the update run needs, relative to the working directory. One seam, so that tests
// can make any single operation fail.
class FileSystem
{
  public:
    virtual ~FileSystem() = default;

    // True when path names a regular file (a symbolic link counts when its target is one); never raises.
    virtual bool FileExists(const std::string& path) = 0;
    // The permission bits of the file at path, or nothing when there is no such file.
    virtual std::optional<unsigned> PermissionsOf(const std::string& path) = 0;
    // Writes data to a new temporary file in the folder of beside, flushed to disk, and returns its path.
    // The file gets permissions when given, else rwxr-xr-x less the umask. On failure nothing is left
    // behind and std::system_error is raised.
    virtual std::string WriteTemporaryBeside(const std::string& beside, const char* data, std::size_t size,
                                             std::optional<unsigned> permissions) = 0;
    // Gives the file at from a second name to without touching from; false when to exists or on failure.
    virtual bool LinkNoReplace(const std::string& from, const std::string& to) = 0;
    // Renames from to to; never replaces an existing to. False on failure.
    virtual bool RenameNoReplace(const std::string& from, const std::string& to) = 0;
    // Renames from to to in one step, replacing a file at to. Raises std::system_error on failure.
    virtual void RenameReplacing(const std::string& from, const std::string& to) = 0;
    // Removes the name path; false on failure.
    virtual bool Remove(const std::string& path) = 0;
};

// The real file system of this platform.
class PosixFileSystem final : public FileSystem
{
  public:
    bool FileExists(const std::string& path) override;
    std::optional<unsigned> PermissionsOf(const std::string& path) override;
    std::string WriteTemporaryBeside(const std::string& beside, const char* data, std::size_t size,
                                     std::optional<unsigned> permissions) override;
    bool LinkNoReplace(const std::string& from, const std::string& to) override;
    bool RenameNoReplace(const std::string& from, const std::string& to) override;
    void RenameReplacing(const std::string& from, const std::string& to) override;
    bool Remove(const std::string& path) override;
};

} // namespace morvel
