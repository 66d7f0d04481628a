#include "app/win32/CommandLine.h"

namespace morvel {
namespace {

bool Separates(wchar_t c)
{
    return c >= 1 && c <= 32;
}

// The item that starts at or after position, which moves past it; false at the end of the line.
bool NextItem(std::wstring_view line, std::size_t& position, std::wstring& item)
{
    for (;;) {
        while (position < line.size() && Separates(line[position]))
            ++position;
        if (line.substr(position, 2) != L"\"\"")
            break;
        position += 2;
    }
    if (position >= line.size())
        return false;
    item.clear();
    while (position < line.size() && !Separates(line[position])) {
        if (line[position] != L'"') {
            item += line[position++];
            continue;
        }
        const std::size_t close = line.find(L'"', position + 1);
        const std::size_t end = close == std::wstring_view::npos ? line.size() : close;
        item.append(line.substr(position + 1, end - position - 1));
        position = close == std::wstring_view::npos ? end : end + 1;
    }
    return true;
}

} // namespace

std::vector<std::wstring> CommandLineArguments(std::wstring_view commandLine)
{
    // The line is a C string: nothing after a NUL belongs to it.
    commandLine = commandLine.substr(0, commandLine.find(L'\0'));
    std::vector<std::wstring> arguments;
    std::size_t position = 0;
    std::wstring item;
    if (!NextItem(commandLine, position, item))
        return arguments;
    while (NextItem(commandLine, position, item) && !item.empty())
        arguments.push_back(item);
    return arguments;
}

} // namespace morvel
