#include "platform/posix/PosixFileSystem.h"

#include "platform/TemporaryNames.h"
#include "platform/posix/PosixTemporaryFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace morvel {
namespace {

[[noreturn]] void RaiseErrno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Folder parts end at "/".
constexpr std::string_view kSeparators = "/";

std::string FolderOf(const std::string& path)
{
    return morvel::FolderOf(path, kSeparators);
}

// The prefix of the temporary files beside the program file at path.
std::string PrefixBeside(const std::string& path)
{
    return morvel::TemporaryPrefix(NameOf(path, kSeparators));
}

bool SameObject(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the name path still stands for the open file fd.
bool NameStandsFor(const std::string& path, int fd)
{
    struct stat named
    {
    };
    struct stat open
    {
    };
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && SameObject(named, open);
}

// The bits a newly created file loses, read without changing them: the kernel reports the umask in the
// process status, and only where it does not is it set and put back, which another thread creating a
// file in that moment could notice.
mode_t CurrentUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The bits a written temporary file ends with: those given, else those any new file would get.
mode_t FinalMode(std::optional<unsigned> permissions)
{
    return permissions ? static_cast<mode_t>(*permissions) : static_cast<mode_t>(0755 & ~CurrentUmask());
}

// Creates a new file, open for reading and writing, named stem followed by a number no other file has;
// failure raises, with the words what.
int CreateNumbered(const std::string& stem, mode_t mode, std::string& created, const std::string& what)
{
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = stem + std::to_string(random() % 1000000000u);
        const int fd = ::open(created.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            RaiseErrno(errno, what);
    }
    RaiseErrno(EEXIST, what);
}

// The bits of a file for its owner alone: a temporary file until written, a description of one.
constexpr mode_t kOwnerOnly = 0600;

// Creates a new file beside path under a name no one else uses, and locks it. It is the owner's alone
// until written: the bits it ends with are set only then (PosixTemporaryFile::Finish), so that no one
// else can read it meanwhile, however private the program it replaces.
int CreateUniqueBeside(const std::string& path, std::string& created)
{
    const std::string what = "cannot create a temporary file beside " + path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = CreateNumbered(FolderOf(path) + "/" + PrefixBeside(path), kOwnerOnly, created, what);
        // Another run's clean-up may take the new name away in the moment before the lock is held;
        // then the name is no longer this file's, and another is tried.
        if (::flock(fd, LOCK_EX) == 0 && NameStandsFor(created, fd))
            return fd;
        ::close(fd);
    }
    RaiseErrno(EEXIST, what);
}

// Opens the partial file at path to write on after its first keep bytes, locked as a new temporary file
// is. Nothing in it changes before the lock is held and it is known to be a regular file with no other
// name, holding keep bytes at least; it is then made its owner's alone again, which fails for a file
// someone else made.
int OpenToResume(const std::string& path, std::int64_t keep)
{
    // O_NONBLOCK: a FIFO put under the name must not hold the run up in open.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        RaiseErrno(errno, "cannot open " + path + " to resume it");
    const auto refuse = [&](int error, const std::string& why) {
        ::close(fd);
        RaiseErrno(error, "cannot resume " + path + ": " + why);
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        refuse(errno, "another run is writing it");
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        refuse(errno, "cannot see what it is");
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || !NameStandsFor(path, fd))
        refuse(EINVAL, "not a file of its own");
    if (info.st_size < keep)
        refuse(ENODATA, "it holds " + std::to_string(info.st_size) + " of the " + std::to_string(keep) +
                            " bytes counted");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::fchmod(fd, kOwnerOnly) != 0 ||
        ::ftruncate(fd, keep) != 0 || ::lseek(fd, keep, SEEK_SET) != keep)
        refuse(errno, "cannot cut it to its first " + std::to_string(keep) + " bytes");
    return fd;
}

// Removes the temporary file at path unless a live run holds its lock. The lock is held across the
// removal, so no run can be writing the file meanwhile.
bool RemoveIfUnlocked(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    const bool removed = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 && NameStandsFor(path, fd) &&
                         ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

// Makes a rename in the folder of path survive a crash; a folder that cannot be synced changes nothing.
void SyncFolderOf(const std::string& path)
{
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool PosixFileSystem::FileExists(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool PosixFileSystem::IsFolder(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<FileIdentity> PosixFileSystem::IdentityOf(const std::string& path)
{
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<unsigned> PosixFileSystem::PermissionsOf(const std::string& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Only the read, write and run bits pass on; set-id bits never go to a downloaded file.
    return static_cast<unsigned>(info.st_mode & 0777);
}

std::unique_ptr<TemporaryFile> PosixFileSystem::CreateTemporaryBeside(const std::string& beside,
                                                                      std::optional<unsigned> permissions)
{
    const mode_t finalMode = FinalMode(permissions);
    std::string path;
    const int fd = CreateUniqueBeside(beside, path);
    // The descriptor stays open: it holds the lock until the file has taken its place.
    return std::make_unique<PosixTemporaryFile>(path, fd, finalMode);
}

std::unique_ptr<TemporaryFile> PosixFileSystem::ResumeTemporary(const std::string& beside,
                                                                const std::string& name, std::int64_t keep,
                                                                std::optional<unsigned> permissions)
{
    // The form alone keeps the name in the folder of beside and away from every other file there.
    if (!IsNumberedName(name, PrefixBeside(beside)) || keep < 0)
        throw std::invalid_argument("the partial file named for " + beside + " is not one of its own");
    const std::string path = FolderOf(beside) + "/" + name;
    const int fd = OpenToResume(path, keep);
    return std::make_unique<PosixTemporaryFile>(path, fd, FinalMode(permissions), keep);
}

int PosixFileSystem::RemoveLeftoverTemporaries(const std::string& beside, const std::string& keep)
{
    const std::string folder = FolderOf(beside);
    const std::string prefix = PrefixBeside(beside);
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name == keep)
            continue;
        if ((IsNumberedName(name, prefix) && RemoveIfUnlocked(folder + "/" + name)) ||
            (IsUnfinishedWholeFile(name, prefix) && ::unlink((folder + "/" + name).c_str()) == 0))
            ++removed;
    }
    return removed;
}

// The new content goes to ".<name>.write-<number>" first: never a temporary file's name, which ends in
// ".new-<number>", so that no run's clean-up takes it for one.
void PosixFileSystem::WriteWholeFile(const std::string& path, std::string_view bytes)
{
    std::string written;
    const int fd = CreateNumbered(FolderOf(path) + "/." + NameOf(path, kSeparators) + ".write-", kOwnerOnly,
                                  written, "cannot write " + path);
    int error = 0;
    for (std::size_t at = 0; error == 0 && at < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (count > 0)
            at += static_cast<std::size_t>(count);
        else if (count == 0 || errno != EINTR)
            error = count == 0 ? EIO : errno;
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(written.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(written.c_str());
        RaiseErrno(error, "cannot write " + path);
    }
}

std::optional<std::string> PosixFileSystem::ReadSmallFile(const std::string& path, std::size_t maximum)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    std::optional<std::string> content;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) <= maximum)
        content.emplace();
    char block[4096];
    while (content) {
        const ssize_t count = ::read(fd, block, sizeof block);
        if (count == 0)
            break;
        if (count < 0 && errno == EINTR)
            continue;
        // Read to its end, not to the size seen first: a file that grew meanwhile is measured whole.
        if (count < 0 || content->size() + static_cast<std::size_t>(count) > maximum)
            content.reset();
        else
            content->append(block, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return content;
}

bool PosixFileSystem::LinkNoReplace(const std::string& from, const std::string& to)
{
    // Flags 0: a symbolic link is linked itself, as a rename would move it.
    return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0;
}

bool PosixFileSystem::RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot rename without replacing: a link fails on an existing name in the same way.
    if (!LinkNoReplace(from, to))
        return false;
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

void PosixFileSystem::RenameReplacing(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        RaiseErrno(errno, "cannot rename " + from + " to " + to);
    SyncFolderOf(to);
}

bool PosixFileSystem::Remove(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

std::string PosixFileSystem::WorkingFolder()
{
    std::string path(256, '\0');
    while (::getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE)
            return ""; // removed from under the process, or not readable: nothing to name
        path.resize(path.size() * 2);
    }
    path.resize(std::char_traits<char>::length(path.c_str()));
    return path;
}

} // namespace morvel
