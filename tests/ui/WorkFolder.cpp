/*
 * Makes a uniquely named folder under the system's temporary one and works inside it, so that
 * Write and Files can use names relative to the process-wide working directory, until destruction
 * goes back and deletes the folder with its content.
 */
#include "tests/ui/WorkFolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvel::test {

WorkFolder::WorkFolder() : previous_(std::filesystem::current_path())
{
    std::string pattern = (std::filesystem::temp_directory_path() / "morvel-ui-XXXXXX").string();
    // mkdtemp overwrites the six X in place, so it needs the string's own writable buffer.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

WorkFolder::~WorkFolder()
{
    // Errors go to ignored, as a destructor must not throw; the folder is left before it is
    // removed.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void WorkFolder::Write(const std::string& name, const std::string& content, bool executable)
{
    std::ofstream(name, std::ios::binary) << content;
    if (executable)
        std::filesystem::permissions(name, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
}

std::map<std::string, std::string> WorkFolder::Files()
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::ostringstream content;
        content << std::ifstream(entry.path(), std::ios::binary).rdbuf();
        files[entry.path().filename().string()] = content.str();
    }
    return files;
}

} // namespace morvel::test
