#include "platform/win32/Win32TemporaryFile.h"

#include "platform/win32/OwnerOnly.h"
#include "platform/win32/SameFile.h"
#include "platform/win32/SystemText.h"

#include <algorithm>
#include <system_error>

namespace morvel {
namespace {

[[noreturn]] void Raise(DWORD error, const std::string& what)
{
    throw std::system_error(win32::ErrorCode(error), what);
}

// The error of a call that failed; one that failed without telling why is a failed write.
DWORD LastError()
{
    return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
}

} // namespace

Win32TemporaryFile::Win32TemporaryFile(std::string path, HANDLE file,
                                       std::shared_ptr<win32::HeldFileWaits> waits, std::int64_t kept)
    : TemporaryFile(std::move(path), kept), file_(file), waits_(std::move(waits))
{
}

Win32TemporaryFile::~Win32TemporaryFile()
{
    if (view_ != nullptr)
        UnmapViewOfFile(view_);
    if (mapping_ != nullptr)
        CloseHandle(mapping_);
    if (!placed_ && !kept_)
        RemoveOnClose();
    CloseHandle(file_);
}

// Marked for removal while the handle that is the lock is still open, so that no other run is at it
// meanwhile; the mark takes effect as the last handle closes. The lock does not ask for removal (see
// Win32FileSystem), so a handle of its own does, once no other program holds the file.
void Win32TemporaryFile::RemoveOnClose()
{
    const std::vector<win32::NeededAccess> needs = {{win32::NeededAccess::Kind::Remove, path_}};
    // Only while the name still stands for this file: another put there instead is left alone.
    waits_->Run("remove", path_, needs, [&]() -> unsigned long {
        const HANDLE remover =
            win32::OpenSameFile(file_, path_, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        if (remover == INVALID_HANDLE_VALUE)
            return LastError();
        FILE_DISPOSITION_INFO removal{TRUE};
        const DWORD error = SetFileInformationByHandle(remover, FileDispositionInfo, &removal, sizeof removal)
                                ? ERROR_SUCCESS
                                : LastError();
        CloseHandle(remover);
        return error;
    });
}

std::error_code Win32TemporaryFile::WriteOut(const char* data, std::size_t size)
{
    // A region another program has locked refuses the write a moment.
    const std::vector<win32::NeededAccess> needs = {
        {win32::NeededAccess::Kind::Open, path_, FILE_GENERIC_WRITE}};
    while (size > 0) {
        DWORD written = 0;
        const auto outcome = waits_->Run("write", path_, needs, [&]() -> unsigned long {
            return WriteFile(file_, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &written,
                             nullptr) &&
                           written > 0
                       ? ERROR_SUCCESS
                       : LastError();
        });
        if (outcome.Error != ERROR_SUCCESS)
            return win32::ErrorCode(outcome.Error);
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
    const std::vector<win32::NeededAccess> needs = {
        {win32::NeededAccess::Kind::Open, path_, FILE_GENERIC_WRITE}};
    const auto outcome = waits_->Run(
        "flush", path_, needs, [&]() -> unsigned long { return FlushFileBuffers(file_) ? 0 : LastError(); });
    if (outcome.StillHeld)
        throw win32::HeldFileError(outcome.Error, "cannot flush " + path_);
    if (outcome.Error != ERROR_SUCCESS)
        Raise(outcome.Error, "cannot flush " + path_);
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

// The file was its writer's alone (see Win32FileSystem); once whole, and before it can take its place,
// it gets what the folder gives a new file, as the program file it becomes must have.
void Win32TemporaryFile::Finish()
{
    WriteRest();
    Flush(true);
    HoldReadOnly();
    win32::TakeFolderSecurity(file_, path_);
}

// From here on the file is held open for reading only, sharing everything, so that it can be started as
// soon as it has taken its place; the new handle is opened before the old one is closed, so the file is
// never without a handle of ours that keeps other runs' clean-up away. The name may stand for another file
// by now (the handle shares removal, so the file can be renamed away): only the file written is held,
// read and checked.
void Win32TemporaryFile::HoldReadOnly()
{
    const std::vector<win32::NeededAccess> needs = {
        {win32::NeededAccess::Kind::Open, path_, FILE_GENERIC_READ}};
    HANDLE reader = INVALID_HANDLE_VALUE;
    const auto outcome = waits_->Run("hold for reading", path_, needs, [&]() -> unsigned long {
        reader = win32::OpenSameFile(file_, path_, GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        return reader != INVALID_HANDLE_VALUE ? ERROR_SUCCESS : LastError();
    });
    if (outcome.StillHeld)
        throw win32::HeldFileError(outcome.Error, "cannot hold " + path_ + " for reading");
    if (outcome.Error != ERROR_SUCCESS)
        Raise(outcome.Error, "cannot hold " + path_ + " for reading");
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
