#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvel {

// The two messages between a run and the copy with administrator rights it asked for, over the channel the
// run made: the run's environment to the copy, and the copy's record back. Each is a list of fields, each
// field its length (4 bytes, least significant first) and its bytes, the first field naming the message.
// Whatever the other side sent is read as hostile: a message longer than kHandoverMessageMaximum, with
// more fields than its kind has room for, or that does not end where its last field does is refused.
inline constexpr std::size_t kHandoverMessageMaximum = 64 * 1024;

// The variables of kRunEnvironmentNames that are set, with their values.
using HandedEnvironment = std::vector<std::pair<std::string, std::string>>;

std::string PackEnvironment(const HandedEnvironment& environment);
// Raises std::runtime_error when message is no environment message, names a variable twice or names one
// outside kRunEnvironmentNames.
HandedEnvironment UnpackEnvironment(std::string_view message);

// The record, cut to fit the message.
std::string PackRecord(std::string_view record);
// Nothing when message is no record message.
std::optional<std::string> UnpackRecord(std::string_view message);

} // namespace morvel
