#pragma once

#include <string>
#include <string_view>

namespace morvel {

// True when path, taken relative to the working folder, names something inside it: it is neither an
// absolute path nor one rooted elsewhere (on Windows also a drive, "C:" with or without a separator, a
// share, "\\server\share", or the root of the current drive, "\x"). Says nothing of ".." parts.
bool IsInsideWorkingFolder(std::string_view path);

// The last name of path: what follows its last separator on this system, the whole of it when it has none.
std::string LastNameOf(const std::string& path);
// The folder that holds path's last name on this system, "." when path names none.
std::string ContainingFolderOf(const std::string& path);

// The hidden name beside path that the program file's own files take, such as a kept partial download:
// TemporaryPrefix of path's last name followed by suffix, in path's folder.
std::string HiddenNameBeside(const std::string& path, std::string_view suffix);

} // namespace morvel
