#pragma once

#include "platform/TemporaryFile.h"
#include "platform/win32/HeldFiles.h"

#include <memory>

#include <windows.h>

namespace morvel {

// The temporary file on Windows. The open handle is the lock: another run's clean-up opens the file
// sharing nothing, which cannot succeed while it is open, and the handle shares removal, so that the file
// can be renamed into place. It reads as well as writes, for ReadBack. Its writes, its flushes and its
// removal wait for a file held a moment by another program (see HeldFileWaits).
class Win32TemporaryFile final : public TemporaryFile
{
  public:
    // Takes over file, open for reading and writing on the file at path, with the file pointer after its
    // kept bytes (0 for a new file); waits notes the waits for a held file.
    Win32TemporaryFile(std::string path, HANDLE file, std::shared_ptr<win32::HeldFileWaits> waits,
                       std::int64_t kept = 0);
    ~Win32TemporaryFile() override;
    Win32TemporaryFile(const Win32TemporaryFile&) = delete;
    Win32TemporaryFile& operator=(const Win32TemporaryFile&) = delete;

    void Finish() override;
    std::string_view Content() override;

  private:
    std::error_code WriteOut(const char* data, std::size_t size) override;
    std::int64_t Flush(bool wait) override;
    void Cut() override;
    std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) override;
    bool IsDiskFull(std::error_code error) const override;
    void HoldReadOnly();
    void RemoveOnClose();

    HANDLE file_;
    std::shared_ptr<win32::HeldFileWaits> waits_;
    HANDLE mapping_ = nullptr;
    const void* view_ = nullptr;
};

} // namespace morvel
