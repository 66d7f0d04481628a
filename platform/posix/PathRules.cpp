#include "platform/PathRules.h"

namespace morvel {

bool IsInsideWorkingFolder(std::string_view path)
{
    return !path.starts_with('/');
}

} // namespace morvel
