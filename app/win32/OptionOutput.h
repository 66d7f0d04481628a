#pragma once

#include <string>

namespace morvel {

// Shows the text that option (--help or --version) asks for from a program that has no console of its own:
// on the standard output the caller gave it (a pipe, a file), else on the console of the program that
// started it, else in a message box. A write to the standard output the caller gave that fails (a full
// disk, a pipe whose reader has gone) raises: the text did not reach its reader.
void ShowOptionText(const std::string& option, const std::string& text);

} // namespace morvel
