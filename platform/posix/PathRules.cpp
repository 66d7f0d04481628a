/*
 * Binds the shared name rules to "/", the one separator here.
 */
#include "platform/PathRules.h"

#include "platform/TemporaryNames.h"

namespace morvel {

bool IsInsideWorkingFolder(std::string_view path)
{
    return !path.starts_with('/');
}

std::string LastNameOf(const std::string& path)
{
    return NameOf(path, "/");
}

std::string ContainingFolderOf(const std::string& path)
{
    return FolderOf(path, "/");
}

std::string HiddenNameBeside(const std::string& path, std::string_view suffix)
{
    const std::string name = LastNameOf(path);
    // With "a/b.txt" and the name "b.txt", 7 - 5 = 2 characters stay, so the new name lands in
    // "a/" too.
    return path.substr(0, path.size() - name.size()) + TemporaryPrefix(name) + std::string(suffix);
}

} // namespace morvel
