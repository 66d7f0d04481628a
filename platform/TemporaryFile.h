#pragma once

#include <string>

namespace morvel {

// A new program file written beside the one it will replace, under a name only its writer uses. While
// this object lives the file stays locked, so that another run's clean-up of files left by killed runs
// passes it by. Move-only; the lock goes with the object, the file itself is never removed here.
class TemporaryFile
{
  public:
    TemporaryFile() = default;
    // Takes over lock, an open descriptor of the file at path that holds the lock (-1 for none).
    TemporaryFile(std::string path, int lock) : path_(std::move(path)), lock_(lock) {}
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    int lock_ = -1;
};

} // namespace morvel
