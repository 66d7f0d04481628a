#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvel {

// The value of the process's environment variable name, as UTF-8; nothing when it is not set. The name
// is matched with its letter case on every system, Windows included.
std::optional<std::string> EnvironmentVariable(std::string_view name);

} // namespace morvel
