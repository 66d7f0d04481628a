#include "platform/win32/Win32FileSystem.h"

#include "platform/TemporaryNames.h"
#include "platform/win32/HeldFiles.h"
#include "platform/win32/OwnerOnly.h"
#include "platform/win32/SystemText.h"
#include "platform/win32/Win32TemporaryFile.h"

#include <windows.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace morvel {
namespace {

using win32::Widen;

[[noreturn]] void Raise(DWORD error, const std::string& what)
{
    throw std::system_error(win32::ErrorCode(error), what);
}

[[noreturn]] void RaiseLastError(const std::string& what)
{
    Raise(GetLastError(), what);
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
    HANDLE Release() { return std::exchange(Value, INVALID_HANDLE_VALUE); }
};

// Creates a new file named stem followed by a number no other file has, with the access and sharing
// given, for this user alone; failure raises, with the words what.
HANDLE CreateNumbered(const std::string& stem, DWORD access, DWORD sharing, const std::string& what,
                      std::string& created)
{
    win32::OwnerOnlySecurity security;
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = stem + RandomNumber();
        const HANDLE file = CreateFileW(Widen(created).c_str(), access, sharing, security.Attributes(),
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        if (GetLastError() != ERROR_FILE_EXISTS)
            RaiseLastError(what);
    }
    Raise(ERROR_FILE_EXISTS, what);
}

// The access and sharing of a temporary file's handle while it is written: reading and writing, sharing
// reading and removal, so that the file can be held for reading once written and renamed into place while
// this handle, the lock, is still open; no other run can open it to remove it meanwhile, since such an
// open shares nothing. The handle does not ask for removal itself, so that a program that looks at the
// file a moment without sharing its removal (a virus scanner) can, and the rename waits for it.
constexpr DWORD kWriting = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kWritingShares = FILE_SHARE_READ | FILE_SHARE_DELETE;

// Opens the partial file at path to write on after its first keep bytes, with the access and sharing of a
// new temporary file's handle: while a run writes the file this open cannot succeed, and once it has,
// no other run's can. A link is opened itself, and refused. Nothing in the file changes before it is
// known to be a regular file with no other name, holding keep bytes at least; it is then made this
// user's alone again, as a new one is.
// A file another run has finished and holds for reading only, about to put it in place, is not kept
// away by this: the update run names no finished file to resume.
HANDLE OpenToResume(const std::string& path, std::int64_t keep)
{
    Handle file(CreateFileW(Widen(path).c_str(), kWriting, kWritingShares, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Open())
        RaiseLastError("cannot open " + path + " to resume it");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.Value, &info))
        RaiseLastError("cannot resume " + path + ": cannot see what it is");
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        info.nNumberOfLinks != 1)
        Raise(ERROR_INVALID_PARAMETER, "cannot resume " + path + ": not a file of its own");
    const auto size = static_cast<std::int64_t>(std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
    if (size < keep)
        Raise(ERROR_HANDLE_EOF, "cannot resume " + path + ": it holds " + std::to_string(size) + " of the " +
                                    std::to_string(keep) + " bytes counted");
    win32::OwnerOnlySecurity().Apply(file.Value, path);
    LARGE_INTEGER end{};
    end.QuadPart = keep;
    if (!SetFilePointerEx(file.Value, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Value))
        RaiseLastError("cannot resume " + path + ": cannot cut it to its first " + std::to_string(keep) +
                       " bytes");
    return file.Release();
}

// True for the errors of a file held a moment by a program that does not share its removal, as
// opposed to one that another run of this launcher writes or a moved-aside program that still runs,
// which share it and keep the file for good.
bool HeldAMoment(DWORD error, const std::string& path)
{
    return error == ERROR_LOCK_VIOLATION ||
           (error == ERROR_SHARING_VIOLATION && win32::HeldWithoutSharingRemoval(path));
}

// Removes the file at path unless another run still holds it open: the handle for the removal shares
// nothing, so it cannot be had while a run writes the file, nor while a moved-aside program runs. A file
// held a moment by another program is waited for.
bool RemoveIfUnlocked(win32::HeldFileWaits& waits, const std::string& path)
{
    bool removed = false;
    waits.Run(
        "remove", path, [&path](unsigned long error) { return HeldAMoment(error, path); },
        [&]() -> unsigned long {
            const Handle file(CreateFileW(Widen(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            if (!file.Open())
                return GetLastError();
            BY_HANDLE_FILE_INFORMATION info{};
            FILE_DISPOSITION_INFO removal{TRUE};
            removed =
                GetFileInformationByHandle(file.Value, &info) &&
                (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
                SetFileInformationByHandle(file.Value, FileDispositionInfo, &removal, sizeof removal);
            return 0;
        });
    return removed;
}

} // namespace

Win32FileSystem::Win32FileSystem(win32::HoldClock& clock)
    : waits_(std::make_shared<win32::HeldFileWaits>(clock))
{
}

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
    std::string path;
    const HANDLE file =
        CreateNumbered(FolderOf(beside) + "/" + PrefixBeside(beside), kWriting, kWritingShares,
                       "cannot create a temporary file beside " + beside, path);
    return std::make_unique<Win32TemporaryFile>(path, file, waits_);
}

std::unique_ptr<TemporaryFile> Win32FileSystem::ResumeTemporary(const std::string& beside,
                                                                const std::string& name, std::int64_t keep,
                                                                std::optional<unsigned>)
{
    // The form alone keeps the name in the folder of beside and away from every other file there.
    if (!IsNumberedName(name, PrefixBeside(beside)) || keep < 0)
        throw std::invalid_argument("the partial file named for " + beside + " is not one of its own");
    const std::string path = FolderOf(beside) + "/" + name;
    return std::make_unique<Win32TemporaryFile>(path, OpenToResume(path, keep), waits_, keep);
}

int Win32FileSystem::RemoveLeftoverTemporaries(const std::string& beside, const std::string& keep)
{
    const std::string folder = FolderOf(beside);
    const std::string temporary = PrefixBeside(beside);
    const std::string movedAside = MovedAsidePrefix(beside);
    WIN32_FIND_DATAW found{};
    // Hidden names of every kind: what a killed WriteWholeFile left begins with one dot more.
    const HANDLE listing = FindFirstFileExW(Widen(folder + "/.*").c_str(), FindExInfoBasic, &found,
                                            FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE)
        return 0;
    int removed = 0;
    do {
        const std::string name = win32::Narrow(found.cFileName);
        const std::string path = folder + "/" + name;
        if (name == keep)
            continue;
        if (IsNumberedName(name, temporary) && RemoveIfUnlocked(*waits_, path)) {
            ++removed;
        } else if (IsUnfinishedWholeFile(name, temporary)) {
            removed += DeleteFileW(Widen(path).c_str()) ? 1 : 0;
        } else if (IsNumberedName(name, movedAside)) {
            // A run ended between moving the running program aside and putting the new one in its place:
            // the program goes back. Otherwise it is removed once it no longer runs.
            if (!FileExists(beside) &&
                MoveFileExW(Widen(path).c_str(), Widen(beside).c_str(), MOVEFILE_WRITE_THROUGH))
                continue;
            if (RemoveIfUnlocked(*waits_, path))
                ++removed;
        }
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    return removed;
}

// The new content goes to ".<name>.write-<number>" first: never a temporary file's name, which ends in
// ".new-<number>", nor a moved-aside program's, so that no run's clean-up takes it for one.
void Win32FileSystem::WriteWholeFile(const std::string& path, std::string_view bytes)
{
    std::string written;
    DWORD count = 0;
    bool flushed = false;
    {
        const Handle file(CreateNumbered(FolderOf(path) + "/." + NameOf(path) + ".write-", GENERIC_WRITE, 0,
                                         "cannot write " + path, written));
        flushed = WriteFile(file.Value, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
                  count == bytes.size() && FlushFileBuffers(file.Value);
    }
    if (flushed && MoveFileExW(Widen(written).c_str(), Widen(path).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return;
    const DWORD error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    DeleteFileW(Widen(written).c_str());
    Raise(error, "cannot write " + path);
}

std::optional<std::string> Win32FileSystem::ReadSmallFile(const std::string& path, std::size_t maximum)
{
    const Handle file(CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Open() || !GetFileInformationByHandle(file.Value, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        info.nFileSizeHigh != 0 || info.nFileSizeLow > maximum)
        return std::nullopt;
    // Read to its end, not to the size seen first: a file that grew meanwhile is measured whole.
    std::string content;
    char block[4096];
    DWORD got = 0;
    while (ReadFile(file.Value, block, sizeof block, &got, nullptr)) {
        if (got == 0)
            return content;
        if (content.size() + got > maximum)
            return std::nullopt;
        content.append(block, got);
    }
    return std::nullopt;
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
    // A new file held a moment by another program is no reason to move the program aside: the caller
    // waits for it.
    if (error == ERROR_SHARING_VIOLATION && win32::HeldWithoutSharingRemoval(from))
        Raise(error, "cannot rename " + from + " to " + to);
    const std::string aside = FolderOf(to) + "/" + MovedAsidePrefix(to) + RandomNumber();
    if (!MoveFileExW(target.c_str(), Widen(aside).c_str(), MOVEFILE_WRITE_THROUGH)) {
        // A program file held a moment by another program can be neither replaced nor moved: that is the
        // reason to tell, so that the caller waits for it.
        const DWORD asideError = GetLastError();
        Raise(asideError == ERROR_SHARING_VIOLATION || asideError == ERROR_LOCK_VIOLATION ? asideError
                                                                                          : error,
              "cannot rename " + from + " to " + to);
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

std::vector<HeldWait> Win32FileSystem::HeldWaits()
{
    return waits_->Notes();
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
