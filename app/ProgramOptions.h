#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morvel {

// The text that --help or --version asks for, when one of them is the only argument, whole; nothing
// otherwise, for every other first argument is the address of the update's folder. arguments leaves out
// the program's own name.
std::optional<std::string> OptionText(const std::vector<std::string>& arguments);

} // namespace morvel
