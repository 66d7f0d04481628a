/*
 * Reads an environment variable, telling one that is unset (nullopt) from one set but empty.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace morvel {

std::optional<std::string> EnvironmentVariable(std::string_view name)
{
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

} // namespace morvel
