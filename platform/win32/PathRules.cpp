#include "platform/PathRules.h"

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

} // namespace morvel
