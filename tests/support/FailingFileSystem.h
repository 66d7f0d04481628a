#pragma once

#include "platform/FileSystem.h"
#include "tests/support/FailurePlan.h"

namespace morvel::test {

// A real file system, with the operations that plan chooses failing as the system reports failures:
// a false or empty answer, or std::system_error, as FileSystem says. The temporary files it hands out
// are the real ones behind a front of the same kind: each piece of the body they take is one write, and
// a failed one, a full disk, is kept for Checkpoint and Finish to raise, with the bytes after it dropped
// until StartOver. The questions that by their contract never fail (FileExists, IsFolder, IdentityOf)
// are passed through, uncounted. An operation the plan holds fails as the system's call does on a file that
// another program holds a moment (HeldFileError), for a layer above to wait for.
class FailingFileSystem final : public FileSystem
{
  public:
    FailingFileSystem(FileSystem& real, FailurePlan& plan) : real_(real), plan_(plan) {}

    bool FileExists(const std::string& path) override { return real_.FileExists(path); }
    bool IsFolder(const std::string& path) override { return real_.IsFolder(path); }
    std::optional<FileIdentity> IdentityOf(const std::string& path) override
    {
        return real_.IdentityOf(path);
    }
    std::optional<unsigned> PermissionsOf(const std::string& path) override
    {
        return plan_.Fails(Operation::PermissionsOf, path) ? std::nullopt : real_.PermissionsOf(path);
    }
    std::unique_ptr<TemporaryFile> CreateTemporaryBeside(const std::string& beside,
                                                         std::optional<unsigned> permissions) override;
    std::unique_ptr<TemporaryFile> ResumeTemporary(const std::string& beside, const std::string& name,
                                                   std::int64_t keep,
                                                   std::optional<unsigned> permissions) override;
    int RemoveLeftoverTemporaries(const std::string& beside, const std::string& keep = "") override
    {
        return plan_.Fails(Operation::RemoveLeftovers, beside)
                   ? 0
                   : real_.RemoveLeftoverTemporaries(beside, keep);
    }
    void WriteWholeFile(const std::string& path, std::string_view bytes) override;
    std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maximum) override
    {
        return plan_.Fails(Operation::ReadSmallFile, path) ? std::nullopt
                                                           : real_.ReadSmallFile(path, maximum);
    }
    bool LinkNoReplace(const std::string& from, const std::string& to) override
    {
        return GoesOn(Operation::Link, from + " -> " + to) && real_.LinkNoReplace(from, to);
    }
    bool RenameNoReplace(const std::string& from, const std::string& to) override
    {
        return GoesOn(Operation::RenameNoReplace, from + " -> " + to) && real_.RenameNoReplace(from, to);
    }
    void RenameReplacing(const std::string& from, const std::string& to) override;
    bool Remove(const std::string& path) override
    {
        return GoesOn(Operation::Remove, path) && real_.Remove(path);
    }
    std::string WorkingFolder() override { return real_.WorkingFolder(); }
    std::vector<HeldWait> HeldWaits() override { return real_.HeldWaits(); }

  private:
    // For an operation that answers false: true when it is to go on to the real one. A held one leaves
    // the system's error as the last error.
    bool GoesOn(Operation kind, const std::string& what);
    // For one that raises: raises as the plan answers, else returns.
    void RaiseAsPlanned(Operation kind, const std::string& what, int error, const std::string& words);

    FileSystem& real_;
    FailurePlan& plan_;
};

} // namespace morvel::test
