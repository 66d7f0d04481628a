#pragma once

#include <string>
#include <string_view>

namespace morvel {

// The folder that holds path, "." when path names none, and the name in it; separators are the
// characters that end a folder part on this system.
std::string FolderOf(const std::string& path, std::string_view separators);
std::string NameOf(const std::string& path, std::string_view separators);

// The temporary files beside a program file are named this, followed by a number: hidden, and told apart
// from those of every other program file in the folder.
std::string TemporaryPrefix(const std::string& programName);

// True when name is prefix followed by one to ten digits, the form the temporary names take.
bool IsNumberedName(const std::string& name, const std::string& prefix);
// True when name is what a killed WriteWholeFile left of a file whose name begins with prefix: "." and
// that name, then ".write-" and its number.
bool IsUnfinishedWholeFile(const std::string& name, const std::string& prefix);

} // namespace morvel
