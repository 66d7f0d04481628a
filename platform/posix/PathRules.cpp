#include "platform/PathRules.h"

#include "platform/TemporaryNames.h"

namespace morvel {

bool IsInsideWorkingFolder(std::string_view path)
{
    return !path.starts_with('/');
}

std::string HiddenNameBeside(const std::string& path, std::string_view suffix)
{
    constexpr std::string_view kSeparators = "/";
    const std::size_t end = path.find_last_of(kSeparators);
    const std::size_t nameAt = end == std::string::npos ? 0 : end + 1;
    return path.substr(0, nameAt) + TemporaryPrefix(path.substr(nameAt)) + std::string(suffix);
}

} // namespace morvel
