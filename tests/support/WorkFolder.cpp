/*
 * Moves the test process into a new temporary folder and back. The file helpers take names
 * relative to the working directory, which the whole process shares, so they act on whichever
 * WorkFolder was entered last, and nested ones must end in reverse order.
 */
#include "tests/support/WorkFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace morvel::test {

namespace fs = std::filesystem;

namespace {

// Names are UTF-8 everywhere in the program, also where the system's own narrow names are not.
fs::path PathOf(const std::string& name)
{
    return fs::path(std::u8string(name.begin(), name.end()));
}

std::string NameOf(const fs::path& path)
{
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

} // namespace

WorkFolder::WorkFolder()
{
    previous_ = NameOf(fs::current_path());
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const fs::path made = fs::temp_directory_path() / ("morvel-work-" + std::to_string(seed()));
        // create_directory returns false when a folder of that name already exists, so a clash
        // costs one of the 100 tries.
        if (fs::create_directory(made))
            path_ = NameOf(made);
    }
    if (path_.empty())
        throw std::runtime_error("cannot create a work folder");
    fs::current_path(PathOf(path_));
}

WorkFolder::~WorkFolder()
{
    std::error_code ignored;
    // The folder is left before it is removed, since some systems refuse to delete a working
    // directory.
    fs::current_path(PathOf(previous_), ignored);
    // Folders a test made unwritable must become writable again to be removed.
    for (const auto& entry : fs::recursive_directory_iterator(PathOf(path_), ignored))
        if (entry.is_directory(ignored))
            fs::permissions(entry.path(), fs::perms(0755), ignored);
    // The loop visits only what lies inside, so the folder itself is made writable here; otherwise
    // its entries could not be deleted.
    fs::permissions(PathOf(path_), fs::perms(0755), ignored);
    fs::remove_all(PathOf(path_), ignored);
}

void WorkFolder::Write(const std::string& name, const std::string& content, unsigned mode)
{
    // The temporary stream closes at the end of this statement, so the content is written out
    // before a mode such as 0444 takes away write access.
    std::ofstream(PathOf(name), std::ios::binary | std::ios::trunc) << content;
    std::error_code ignored;
    fs::permissions(PathOf(name), fs::perms(mode), ignored);
}

std::optional<std::string> WorkFolder::Read(const std::string& name)
{
    std::error_code error;
    // A missing name or a folder gives nothing, while an empty file gives an empty string.
    if (!fs::is_regular_file(PathOf(name), error))
        return std::nullopt;
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> WorkFolder::Listing()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        names.push_back(NameOf(entry.path().filename()));
    // Directory iteration has no set order, so sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> WorkFolder::Files()
{
    std::map<std::string, std::string> files;
    for (const auto& name : Listing())
        if (auto content = Read(name))
            files[name] = *content;
    return files;
}

} // namespace morvel::test
