#pragma once

#include <cstddef>
#include <string>

namespace morvel {

class FileSystem;

// Puts a new program file at target and keeps the one it replaces as backup, with no moment at which
// target is missing:
//   1. the new bytes go to a temporary file beside target, flushed to disk, with target's permissions;
//   2. the old file gets the name backup as well (a hard link, or a rename where links are not to be
//      had); an existing backup is never replaced, and then no backup is made;
//   3. the temporary file is renamed over target in one step.
// When a step fails, what was done is undone and the failure raised: target holds the old file, and no
// backup or temporary file is left that was not there before.
void ReplaceProgramFile(FileSystem& files, const std::string& target, const std::string& backup,
                        const char* data, std::size_t size);

} // namespace morvel
