#pragma once

#include "platform/FileSystem.h"

namespace morvel {

// The file system of a POSIX system. Temporary files are locked with flock, which the kernel lets go of
// when the process that holds it ends, however it ends.
class PosixFileSystem final : public FileSystem
{
  public:
    bool FileExists(const std::string& path) override;
    bool IsFolder(const std::string& path) override;
    std::optional<FileIdentity> IdentityOf(const std::string& path) override;
    std::optional<unsigned> PermissionsOf(const std::string& path) override;
    std::unique_ptr<TemporaryFile> CreateTemporaryBeside(const std::string& beside,
                                                         std::optional<unsigned> permissions) override;
    std::unique_ptr<TemporaryFile> ResumeTemporary(const std::string& beside, const std::string& name,
                                                   std::int64_t keep,
                                                   std::optional<unsigned> permissions) override;
    int RemoveLeftoverTemporaries(const std::string& beside, const std::string& keep = "") override;
    void WriteWholeFile(const std::string& path, std::string_view bytes) override;
    std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maximum) override;
    bool LinkNoReplace(const std::string& from, const std::string& to) override;
    bool RenameNoReplace(const std::string& from, const std::string& to) override;
    void RenameReplacing(const std::string& from, const std::string& to) override;
    bool Remove(const std::string& path) override;
    std::string WorkingFolder() override;
};

} // namespace morvel
