#include "platform/win32/Win32FileSystem.h"

#include "platform/TemporaryNames.h"
#include "platform/win32/SystemText.h"
#include "platform/win32/Win32TemporaryFile.h"

#include <windows.h>

#include <algorithm>
#include <random>
#include <system_error>

namespace morvel {
namespace {

using win32::Widen;

[[noreturn]] void RaiseLastError(const std::string& what)
{
    throw std::system_error(win32::ErrorCode(GetLastError()), what);
}

// Folder parts end at "/" or at a backslash.
constexpr std::string_view kSeparators = "/\\";

std::string FolderOf(const std::string& path)
{
    return morvel::FolderOf(path, kSeparators);
}

std::string NameOf(const std::string& path)
{
    return morvel::NameOf(path, kSeparators);
}

// The prefix of the temporary files beside the program file at path.
std::string PrefixBeside(const std::string& path)
{
    return morvel::TemporaryPrefix(NameOf(path));
}

// A running program file moved aside takes this form, so that a run can tell it from a half-written
// download.
std::string MovedAsidePrefix(const std::string& path)
{
    return "." + NameOf(path) + ".old-";
}

std::string RandomNumber()
{
    static std::mt19937 random(std::random_device{}());
    return std::to_string(random() % 1000000000u);
}

DWORD AttributesOf(const std::string& path)
{
    return GetFileAttributesW(Widen(path).c_str());
}

struct Handle
{
    HANDLE Value;
    explicit Handle(HANDLE value) : Value(value) {}
    ~Handle()
    {
        if (Value != INVALID_HANDLE_VALUE)
            CloseHandle(Value);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Open() const { return Value != INVALID_HANDLE_VALUE; }
};

// Removes the file at path unless another run still holds it open: the handle for the removal shares
// nothing, so it cannot be had while a run writes the file, nor while a moved-aside program runs.
bool RemoveIfUnlocked(const std::string& path)
{
    const Handle file(CreateFileW(Widen(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Open())
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_DISPOSITION_INFO removal{TRUE};
    return GetFileInformationByHandle(file.Value, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           SetFileInformationByHandle(file.Value, FileDispositionInfo, &removal, sizeof removal);
}

} // namespace

bool Win32FileSystem::FileExists(const std::string& path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Win32FileSystem::IsFolder(const std::string& path)
{
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<FileIdentity> Win32FileSystem::IdentityOf(const std::string& path)
{
    const Handle file(
        CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Open() || !GetFileInformationByHandle(file.Value, &info))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

std::optional<unsigned> Win32FileSystem::PermissionsOf(const std::string& path)
{
    // Windows keeps no permission bits; what matters is only whether there is a file to replace.
    if (!FileExists(path))
        return std::nullopt;
    return 0755u;
}

std::unique_ptr<TemporaryFile> Win32FileSystem::CreateTemporaryBeside(const std::string& beside,
                                                                      std::optional<unsigned>)
{
    const std::string stem = FolderOf(beside) + "/" + PrefixBeside(beside);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = stem + RandomNumber();
        // Sharing reading and removal, so that the file can be held for reading once written and renamed
        // into place while this handle, the lock, is still open; no other run can open it to remove it
        // meanwhile, since such an open shares nothing.
        const HANDLE file =
            CreateFileW(Widen(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            RaiseLastError("cannot create a temporary file beside " + beside);
        }
        return std::make_unique<Win32TemporaryFile>(path, file);
    }
    SetLastError(ERROR_FILE_EXISTS);
    RaiseLastError("cannot create a temporary file beside " + beside);
}

int Win32FileSystem::RemoveLeftoverTemporaries(const std::string& beside)
{
    const std::string folder = FolderOf(beside);
    const std::string temporary = PrefixBeside(beside);
    const std::string movedAside = MovedAsidePrefix(beside);
    WIN32_FIND_DATAW found{};
    const HANDLE listing = FindFirstFileExW(Widen(folder + "/." + NameOf(beside) + ".*").c_str(),
                                            FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE)
        return 0;
    int removed = 0;
    do {
        const std::string name = win32::Narrow(found.cFileName);
        const std::string path = folder + "/" + name;
        if (IsNumberedName(name, temporary) && RemoveIfUnlocked(path)) {
            ++removed;
        } else if (IsNumberedName(name, movedAside)) {
            // A run ended between moving the running program aside and putting the new one in its place:
            // the program goes back. Otherwise it is removed once it no longer runs.
            if (!FileExists(beside) &&
                MoveFileExW(Widen(path).c_str(), Widen(beside).c_str(), MOVEFILE_WRITE_THROUGH))
                continue;
            if (RemoveIfUnlocked(path))
                ++removed;
        }
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    return removed;
}

bool Win32FileSystem::LinkNoReplace(const std::string& from, const std::string& to)
{
    return CreateHardLinkW(Widen(to).c_str(), Widen(from).c_str(), nullptr) != FALSE;
}

bool Win32FileSystem::RenameNoReplace(const std::string& from, const std::string& to)
{
    return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}

void Win32FileSystem::RenameReplacing(const std::string& from, const std::string& to)
{
    const std::wstring source = Widen(from), target = Widen(to);
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || !FileExists(to)) {
        SetLastError(error);
        RaiseLastError("cannot rename " + from + " to " + to);
    }
    // A running program file cannot be replaced, but it can be renamed: it moves aside, and the new file
    // takes its name.
    const std::string aside = FolderOf(to) + "/" + MovedAsidePrefix(to) + RandomNumber();
    if (!MoveFileExW(target.c_str(), Widen(aside).c_str(), MOVEFILE_WRITE_THROUGH)) {
        SetLastError(error);
        RaiseLastError("cannot rename " + from + " to " + to);
    }
    if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD failure = GetLastError();
        MoveFileExW(Widen(aside).c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        SetLastError(failure);
        RaiseLastError("cannot rename " + from + " to " + to);
    }
}

bool Win32FileSystem::Remove(const std::string& path)
{
    return DeleteFileW(Widen(path).c_str()) != FALSE;
}

std::string Win32FileSystem::WorkingFolder()
{
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return "";
    std::wstring path(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, path.data());
    if (length == 0 || length >= size)
        return "";
    path.resize(length);
    return win32::Narrow(path);
}

} // namespace morvel
