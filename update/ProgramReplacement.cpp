#include "update/ProgramReplacement.h"

#include <stdexcept>

namespace morvel {

void RefuseFolderTarget(FileSystem& files, const std::string& target)
{
    if (files.IsFolder(target))
        throw std::runtime_error("cannot replace " + target + ": it is a folder");
}

BackupOutcome ReplaceProgramFile(FileSystem& files, const std::string& target, const std::string& backup,
                                 std::optional<FileIdentity> oldProgram, TemporaryFile& written)
{
    RefuseFolderTarget(files, target);

    bool linkedBackup = false;
    bool movedToBackup = false;
    if (oldProgram && files.FileExists(target) && files.IdentityOf(target) == oldProgram) {
        linkedBackup = files.LinkNoReplace(target, backup);
        if (linkedBackup && files.IdentityOf(backup) != oldProgram) {
            // Another run put its download at target between the test and the link: that is no backup.
            files.Remove(backup);
            linkedBackup = false;
        } else if (!linkedBackup) {
            // Without links (or when backup exists already) fall back to the rename, which leaves an
            // existing backup alone as well.
            movedToBackup = files.RenameNoReplace(target, backup);
        }
    }
    const BackupOutcome outcome = linkedBackup || movedToBackup ? BackupOutcome::Made
                                  : !oldProgram                 ? BackupOutcome::NoOldProgram
                                  : files.FileExists(backup)    ? BackupOutcome::EarlierKept
                                                                : BackupOutcome::NotMade;

    try {
        files.RenameReplacing(written.Path(), target);
    } catch (...) { // undo, then let the failure go on to the caller
        if (movedToBackup)
            files.RenameNoReplace(backup, target);
        else if (linkedBackup)
            files.Remove(backup);
        throw;
    }
    written.Placed();
    return outcome;
}

} // namespace morvel
