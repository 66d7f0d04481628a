#pragma once

#include <string>

namespace morvel {

// Shows what --help or --version asks for from a program that has no console of its own: on the standard
// output the caller gave it (a pipe, a file), else on the console of the program that started it, else in
// a message box.
void ShowOptionText(const std::string& text);

} // namespace morvel
