#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

// The value of the process's environment variable name, as UTF-8; nothing when it is not set. The name
// is matched with its letter case on every system, Windows included.
std::optional<std::string> EnvironmentVariable(std::string_view name);

// Every variable the update run reads from its environment on Windows: the proxy variables. A copy with
// administrator rights, which the system starts in an environment of its own, takes these from the run that
// asked for it.
inline constexpr std::array<std::string_view, 7> kRunEnvironmentNames{
    "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};

} // namespace morvel
