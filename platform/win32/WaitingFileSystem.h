#pragma once

#include "platform/FileSystem.h"
#include "platform/win32/HeldFiles.h"

#include <memory>

namespace morvel::win32 {

// The file system of the run on Windows: each step that a file held a moment by another program can
// refuse (making or going on with the temporary file, the backup link, the renames, a removal, writing a
// small file whole) is tried again while the file is held, as HeldFileWaits says, and raises HeldFileError
// (or answers false, where the step does) when it is held still at the end. Steps that fail for another
// reason fail at once. The file system underneath reports a held file as the system does: a
// std::system_error with the Win32 error, or false with the error left as the thread's last error.
class WaitingFileSystem final : public FileSystem
{
  public:
    explicit WaitingFileSystem(std::unique_ptr<FileSystem> inner, HoldClock& clock = SystemHoldClock());
    // Over a file system that stays its caller's, which outlives this one.
    explicit WaitingFileSystem(FileSystem& inner, HoldClock& clock = SystemHoldClock());

    bool FileExists(const std::string& path) override { return inner_.FileExists(path); }
    bool IsFolder(const std::string& path) override { return inner_.IsFolder(path); }
    std::optional<FileIdentity> IdentityOf(const std::string& path) override
    {
        return inner_.IdentityOf(path);
    }
    std::optional<unsigned> PermissionsOf(const std::string& path) override
    {
        return inner_.PermissionsOf(path);
    }
    std::unique_ptr<TemporaryFile> CreateTemporaryBeside(const std::string& beside,
                                                         std::optional<unsigned> permissions) override;
    std::unique_ptr<TemporaryFile> ResumeTemporary(const std::string& beside, const std::string& name,
                                                   std::int64_t keep,
                                                   std::optional<unsigned> permissions) override;
    int RemoveLeftoverTemporaries(const std::string& beside, const std::string& keep = "") override
    {
        return inner_.RemoveLeftoverTemporaries(beside, keep);
    }
    void WriteWholeFile(const std::string& path, std::string_view bytes) override;
    std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maximum) override
    {
        return inner_.ReadSmallFile(path, maximum);
    }
    bool LinkNoReplace(const std::string& from, const std::string& to) override;
    bool RenameNoReplace(const std::string& from, const std::string& to) override;
    void RenameReplacing(const std::string& from, const std::string& to) override;
    bool Remove(const std::string& path) override;
    std::string WorkingFolder() override { return inner_.WorkingFolder(); }
    // Those of the file system underneath (its temporary files' writes and flushes, the leftovers), then
    // those of the steps here.
    std::vector<HeldWait> HeldWaits() override;

  private:
    std::unique_ptr<FileSystem> owned_;
    FileSystem& inner_;
    HeldFileWaits waits_;
};

} // namespace morvel::win32
