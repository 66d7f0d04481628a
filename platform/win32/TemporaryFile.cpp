#include "platform/win32/Win32TemporaryFile.h"

#include "platform/win32/SystemText.h"

#include <algorithm>
#include <system_error>

namespace morvel {
namespace {

// Bytes are written to the file in pieces of this size: few calls, little memory.
constexpr std::size_t kHeldBytes = 1024 * 1024;

class Win32Category final : public std::error_category
{
  public:
    const char* name() const noexcept override { return "win32"; }
    std::string message(int error) const override { return win32::ErrorText(static_cast<unsigned long>(error)); }
};

[[noreturn]] void Raise(DWORD error, const std::string& what)
{
    static const Win32Category category;
    throw std::system_error(static_cast<int>(error), category, what);
}

} // namespace

Win32TemporaryFile::Win32TemporaryFile(std::string path, HANDLE file) : TemporaryFile(std::move(path)), file_(file)
{
    held_.resize(kHeldBytes);
}

Win32TemporaryFile::~Win32TemporaryFile()
{
    if (view_ != nullptr)
        UnmapViewOfFile(view_);
    if (mapping_ != nullptr)
        CloseHandle(mapping_);
    // Marked for removal through the handle that is the lock, so that no other run is at it meanwhile.
    if (!placed_) {
        FILE_DISPOSITION_INFO removal{TRUE};
        SetFileInformationByHandle(file_, FileDispositionInfo, &removal, sizeof removal);
    }
    CloseHandle(file_);
}

char* Win32TemporaryFile::WriteSpace(std::size_t count)
{
    if (held_.size() - heldCount_ < count)
        WriteHeld();
    if (held_.size() < count)
        held_.resize(count);
    return held_.data() + heldCount_;
}

void Win32TemporaryFile::Commit(std::size_t count)
{
    size_ += static_cast<std::int64_t>(count);
    // After a failed write the bytes are taken and dropped; Finish tells of the failure.
    if (failure_ == 0)
        heldCount_ += count;
}

void Win32TemporaryFile::WriteHeld()
{
    const char* data = held_.data();
    std::size_t left = failure_ == 0 ? heldCount_ : 0;
    heldCount_ = 0;
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(file_, data, static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30)), &written, nullptr) ||
            written == 0) {
            failure_ = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
            return;
        }
        data += written;
        left -= written;
    }
}

void Win32TemporaryFile::Finish()
{
    WriteHeld();
    if (failure_ != 0)
        Raise(failure_, "cannot write " + path_);
    if (!FlushFileBuffers(file_))
        Raise(GetLastError(), "cannot flush " + path_);
    HoldReadOnly();
}

// From here on the file is held open for reading only, sharing reading, so that it can be started as
// soon as it has taken its place; the new handle is opened before the old one is closed, so the file is
// never without a handle of ours that keeps other runs' clean-up away.
void Win32TemporaryFile::HoldReadOnly()
{
    const HANDLE reader = CreateFileW(win32::Widen(path_).c_str(), GENERIC_READ | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reader == INVALID_HANDLE_VALUE)
        Raise(GetLastError(), "cannot hold " + path_ + " for reading");
    CloseHandle(file_);
    file_ = reader;
}

std::string_view Win32TemporaryFile::Content()
{
    if (size_ == 0)
        return {};
    if (view_ == nullptr) {
        mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping_ == nullptr)
            Raise(GetLastError(), "cannot read back " + path_);
        view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
        if (view_ == nullptr)
            Raise(GetLastError(), "cannot read back " + path_);
    }
    return {static_cast<const char*>(view_), static_cast<std::size_t>(size_)};
}

} // namespace morvel
