#pragma once

#include <memory>
#include <string>

#include <windows.h>

namespace morvel::win32 {

// The security of a new file that this user alone may open: a protected access list with one entry, the
// user of this process, so that the folder's entries for others are not inherited. Windows' nearest
// form of a file with the bits 0600.
class OwnerOnlySecurity
{
  public:
    // Raises std::system_error when the user or the descriptor cannot be had.
    OwnerOnlySecurity();
    // For CreateFileW; valid while this object lives.
    SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }
    // Gives the file open as file, named path, this security in place of its own, as a new file gets it.
    // Raises std::system_error naming path, for a file this user may not change or a name that stands for
    // another file now.
    void Apply(HANDLE file, const std::string& path);

  private:
    struct LocalFreer
    {
        void operator()(void* memory) const { LocalFree(memory); }
    };
    std::unique_ptr<void, LocalFreer> descriptor_;
    SECURITY_ATTRIBUTES attributes_{};
};

// Gives the file open as file, named path, made with OwnerOnlySecurity, the access a new file in its
// folder gets: its own list goes, and the folder's inheritable entries apply again. Raises
// std::system_error naming path, also when the name stands for another file now.
void TakeFolderSecurity(HANDLE file, const std::string& path);

} // namespace morvel::win32
