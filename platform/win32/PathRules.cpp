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

std::string LastNameOf(const std::string& path)
{
    return NameOf(path, "/\\");
}

std::string ContainingFolderOf(const std::string& path)
{
    return FolderOf(path, "/\\");
}

std::string HiddenNameBeside(const std::string& path, std::string_view suffix)
{
    const std::string name = LastNameOf(path);
    return path.substr(0, path.size() - name.size()) + TemporaryPrefix(name) + std::string(suffix);
}

} // namespace morvel
