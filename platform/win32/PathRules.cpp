#include "platform/PathRules.h"

#include "platform/TemporaryNames.h"

namespace morvel {

bool IsInsideWorkingFolder(std::string_view path)
{
    if (path.starts_with('/') || path.starts_with('\\'))
        return false;
    // A drive letter and ":" go to that drive, to its root or to its own current folder.
    const bool letter =
        !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return !(letter && path.size() >= 2 && path[1] == ':');
}

std::string HiddenNameBeside(const std::string& path, std::string_view suffix)
{
    constexpr std::string_view kSeparators = "/\\";
    const std::size_t end = path.find_last_of(kSeparators);
    const std::size_t nameAt = end == std::string::npos ? 0 : end + 1;
    return path.substr(0, nameAt) + TemporaryPrefix(path.substr(nameAt)) + std::string(suffix);
}

} // namespace morvel
