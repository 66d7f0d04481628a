#pragma once

#include "platform/TemporaryFile.h"

#include <windows.h>

#include <vector>

namespace morvel {

// The temporary file on Windows: bytes are gathered in a small buffer and written in large pieces. The
// open handle is the lock: another run's clean-up opens the file sharing nothing, which cannot succeed
// while it is open, and the handle shares removal, so that the file can be renamed into place.
class Win32TemporaryFile final : public TemporaryFile
{
  public:
    // Takes over file, open for writing on the new file at path.
    Win32TemporaryFile(std::string path, HANDLE file);
    ~Win32TemporaryFile() override;
    Win32TemporaryFile(const Win32TemporaryFile&) = delete;
    Win32TemporaryFile& operator=(const Win32TemporaryFile&) = delete;

    char* WriteSpace(std::size_t count) override;
    void Commit(std::size_t count) override;
    void Finish() override;
    std::string_view Content() override;

  private:
    void WriteHeld();
    void HoldReadOnly();

    HANDLE file_;
    std::vector<char> held_;
    std::size_t heldCount_ = 0;
    DWORD failure_ = 0; // the error of the first write that failed, 0 while none has
    HANDLE mapping_ = nullptr;
    const void* view_ = nullptr;
};

} // namespace morvel
