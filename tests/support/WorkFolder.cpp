#include "tests/support/WorkFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace morvel::test {

WorkFolder::WorkFolder()
{
    previous_ = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "morvel-work-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a work folder");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

WorkFolder::~WorkFolder()
{
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // Folders a test made unwritable must become writable again to be removed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        if (entry.is_directory(ignored))
            ::chmod(entry.path().c_str(), 0755);
    ::chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ignored);
}

void WorkFolder::Write(const std::string& name, const std::string& content, unsigned mode)
{
    std::ofstream(name, std::ios::binary | std::ios::trunc) << content;
    ::chmod(name.c_str(), static_cast<mode_t>(mode));
}

std::optional<std::string> WorkFolder::Read(const std::string& name)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error))
        return std::nullopt;
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> WorkFolder::Listing()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace morvel::test

namespace morvel::test {

std::map<std::string, std::string> WorkFolder::Files()
{
    std::map<std::string, std::string> files;
    for (const auto& name : Listing())
        if (auto content = Read(name))
            files[name] = *content;
    return files;
}

} // namespace morvel::test
