#pragma once

#include "platform/TemporaryFile.h"

#include <windows.h>

namespace morvel {

// The temporary file on Windows. The open handle is the lock: another run's clean-up opens the file
// sharing nothing, which cannot succeed while it is open, and the handle shares removal, so that the file
// can be renamed into place.
class Win32TemporaryFile final : public TemporaryFile
{
  public:
    // Takes over file, open for writing on the new file at path.
    Win32TemporaryFile(std::string path, HANDLE file);
    ~Win32TemporaryFile() override;
    Win32TemporaryFile(const Win32TemporaryFile&) = delete;
    Win32TemporaryFile& operator=(const Win32TemporaryFile&) = delete;

    void Finish() override;
    std::string_view Content() override;

  private:
    std::error_code WriteOut(const char* data, std::size_t size) override;
    void HoldReadOnly();

    HANDLE file_;
    HANDLE mapping_ = nullptr;
    const void* view_ = nullptr;
};

} // namespace morvel
