#include "platform/win32/Win32TemporaryFile.h"

#include "platform/win32/SystemText.h"

#include <algorithm>
#include <system_error>

namespace morvel {
namespace {

[[noreturn]] void Raise(DWORD error, const std::string& what)
{
    throw std::system_error(win32::ErrorCode(error), what);
}

} // namespace

Win32TemporaryFile::Win32TemporaryFile(std::string path, HANDLE file, std::int64_t kept)
    : TemporaryFile(std::move(path), kept), file_(file)
{
}

Win32TemporaryFile::~Win32TemporaryFile()
{
    if (view_ != nullptr)
        UnmapViewOfFile(view_);
    if (mapping_ != nullptr)
        CloseHandle(mapping_);
    // Marked for removal through the handle that is the lock, so that no other run is at it meanwhile.
    if (!placed_ && !kept_) {
        FILE_DISPOSITION_INFO removal{TRUE};
        SetFileInformationByHandle(file_, FileDispositionInfo, &removal, sizeof removal);
    }
    CloseHandle(file_);
}

std::error_code Win32TemporaryFile::WriteOut(const char* data, std::size_t size)
{
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(file_, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &written,
                       nullptr) ||
            written == 0)
            return win32::ErrorCode(GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT);
        data += written;
        size -= written;
        CountStored(written);
    }
    return {};
}

// Flushed at once: the handle serves its writes one at a time, so a flush alongside them would hold them
// up all the same.
std::int64_t Win32TemporaryFile::Flush(bool /*wait*/)
{
    if (!FlushFileBuffers(file_))
        Raise(GetLastError(), "cannot flush " + path_);
    return size_;
}

void Win32TemporaryFile::Cut()
{
    if (!SetFilePointerEx(file_, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(file_))
        Raise(GetLastError(), "cannot cut " + path_);
}

// A read at an offset moves the file pointer of a handle like this one, which is not overlapped: it goes
// back to the end, where every write goes.
std::size_t Win32TemporaryFile::ReadAt(std::int64_t offset, char* buffer, std::size_t size)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const bool read = ReadFile(file_, buffer, static_cast<DWORD>(size), &got, &at);
    const DWORD error = read ? ERROR_SUCCESS : GetLastError();
    if (!SetFilePointerEx(file_, LARGE_INTEGER{}, nullptr, FILE_END))
        Raise(GetLastError(), "cannot read back " + path_);
    if (error != ERROR_SUCCESS && error != ERROR_HANDLE_EOF)
        Raise(error, "cannot read back " + path_);
    return got;
}

bool Win32TemporaryFile::IsDiskFull(std::error_code error) const
{
    return error == win32::ErrorCode(ERROR_DISK_FULL) || error == win32::ErrorCode(ERROR_HANDLE_DISK_FULL);
}

void Win32TemporaryFile::Finish()
{
    WriteRest();
    Flush(true);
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
