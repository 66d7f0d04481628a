#include "update/ProgramReplacement.h"

#include "platform/FileSystem.h"

namespace morvel {

void ReplaceProgramFile(FileSystem& files, const std::string& target, const std::string& backup,
                        const char* data, std::size_t size)
{
    const std::string temporary = files.WriteTemporaryBeside(target, data, size, files.PermissionsOf(target));

    bool linkedBackup = false;
    bool movedToBackup = false;
    if (files.FileExists(target)) {
        linkedBackup = files.LinkNoReplace(target, backup);
        // Without links (or when backup exists already) fall back to the rename, which leaves an
        // existing backup alone as well.
        if (!linkedBackup)
            movedToBackup = files.RenameNoReplace(target, backup);
    }

    try {
        files.RenameReplacing(temporary, target);
    } catch (...) { // undo, then let the failure go on to the caller
        if (movedToBackup)
            files.RenameNoReplace(backup, target);
        else if (linkedBackup)
            files.Remove(backup);
        files.Remove(temporary);
        throw;
    }
}

} // namespace morvel
