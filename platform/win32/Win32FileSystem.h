#pragma once

#include "platform/FileSystem.h"
#include "platform/win32/HeldFiles.h"

#include <memory>

namespace morvel {

// The file system of Windows, through the wide calls: names are UTF-8 here and UTF-16 to the system.
// A program file that is running cannot be replaced, only renamed: RenameReplacing then moves it aside
// under a temporary name of its own, and RemoveLeftoverTemporaries of a later run removes it once it has
// ended. The new file gets the permissions the folder gives to new files; permissions are not copied.
// The temporary files' writes and flushes, and the removal of leftovers, wait for a file held a moment by
// another program (see HeldFileWaits); the steps that raise or answer false leave that to the caller
// (WaitingFileSystem), telling it the system's error.
class Win32FileSystem final : public FileSystem
{
  public:
    explicit Win32FileSystem(win32::HoldClock& clock = win32::SystemHoldClock());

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
    std::vector<HeldWait> HeldWaits() override;

  private:
    // Shared with the temporary files, which may outlive this object in a test.
    std::shared_ptr<win32::HeldFileWaits> waits_;
};

} // namespace morvel
