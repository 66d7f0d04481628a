#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvel {

// The text that --help or --version asks for, when one of them is the only argument, whole; nothing
// otherwise, for every other first argument is the address of the update's folder. arguments leaves out
// the program's own name.
std::optional<std::string> OptionText(const std::vector<std::string>& arguments);

// Puts the text of an option where its reader finds it; raises when the text cannot reach the reader.
using OptionOutput = std::function<void(const std::string& option, const std::string& text)>;

// Answers --help or --version, when one of them is the only argument, through output. Returns the
// program's exit status: 0, or 1 when output raised, which a line on standard error then says. Nothing
// when the arguments ask for a run.
std::optional<int> AnswerOption(const std::vector<std::string>& arguments, const OptionOutput& output);

} // namespace morvel
