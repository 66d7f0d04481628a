#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvel::test {

// A fresh temporary folder made the working directory for the life of the object; the previous working
// directory is restored and the folder removed afterwards.
class WorkFolder
{
  public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::string& Path() const { return path_; }

    static void Write(const std::string& name, const std::string& content, unsigned mode = 0644);
    // The content of a regular file, or nothing when name is not one.
    static std::optional<std::string> Read(const std::string& name);
    // The names in the working directory, sorted, without "." and "..".
    static std::vector<std::string> Listing();
    // Every regular file in the working directory by name, with its content.
    static std::map<std::string, std::string> Files();

  private:
    std::string path_;
    std::string previous_;
};

} // namespace morvel::test
