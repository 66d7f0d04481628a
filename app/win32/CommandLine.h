#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvel {

// The program's arguments from the wide command line that Windows hands over whole: items are separated
// by runs of characters 1 to 32; a double quote opens a stretch, up to the next one or the end, in which
// blanks belong to the item, and the quotes themselves are dropped; nothing escapes anything, a backslash
// included; a pair of double quotes at the very start of an item is skipped, so an empty quoted item is no
// item at all. The first item, the program's own name, is left out, and the arguments end before the
// first item that is empty.
std::vector<std::wstring> CommandLineArguments(std::wstring_view commandLine);

} // namespace morvel
