#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace morvel::test {

// A fresh temporary folder, made the working directory for the life of the object.
class WorkFolder
{
  public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    static void Write(const std::string& name, const std::string& content, bool executable = false);
    // Every file in the folder by name, with its content.
    static std::map<std::string, std::string> Files();

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

} // namespace morvel::test
