#pragma once

#include "platform/FileSystem.h"

#include <optional>
#include <string>

namespace morvel {

// What became of the program that stood at the target before the replacement.
enum class BackupOutcome {
    Made,         // it is now the backup as well
    EarlierKept,  // a backup stood there already and was left as it was
    NoOldProgram, // there was none to keep
    NotMade,      // the backup could not be made
};

// Raises when target is a folder (or a link to one), which no program file may replace; a folder may
// appear there while the body arrives, so it is asked before the download and again before the rename.
void RefuseFolderTarget(FileSystem& files, const std::string& target);

// Puts a new program file at target and keeps the one it replaces as backup, with no moment at which
// target is missing:
//   1. the new bytes are in written, a temporary file beside target flushed to disk, with target's
//      permissions, and locked until it has taken target's place (FileSystem::CreateTemporaryBeside);
//   2. the old file gets the name backup as well (a hard link, or a rename where links are not to be
//      had); an existing backup is never replaced, and then no backup is made;
//   3. the temporary file is renamed over target in one step.
// oldProgram is the identity of the program at target when the run began, nothing when there was none:
// only that program ever becomes the backup, never one that another run put there meanwhile.
// A target that is a folder, or a link to one, is refused. When a step fails, what was done is undone
// and the failure raised: target holds the old file, and no backup is left that was not there before;
// written is then still the caller's, and removed when it goes.
BackupOutcome ReplaceProgramFile(FileSystem& files, const std::string& target, const std::string& backup,
                                 std::optional<FileIdentity> oldProgram, TemporaryFile& written);

} // namespace morvel
