#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace morvel {
namespace {

[[noreturn]] void RaiseErrno(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new file beside path under a name no one else uses. The mode rwxr-xr-x is reduced by the
// umask as every newly created file is.
int CreateUniqueBeside(const std::string& path, std::string& created)
{
    std::random_device seed;
    std::mt19937 random(seed());
    const std::string stem = FolderOf(path) + "/." + NameOf(path) + ".new-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = stem + std::to_string(random() % 1000000000u);
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            RaiseErrno(errno, "cannot create a temporary file beside " + path);
    }
    RaiseErrno(EEXIST, "cannot create a temporary file beside " + path);
}

void WriteAll(int fd, const char* data, std::size_t size, const std::string& path)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            RaiseErrno(errno, "cannot write " + path);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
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

std::string PosixFileSystem::WriteTemporaryBeside(const std::string& beside, const char* data,
                                                  std::size_t size, std::optional<unsigned> permissions)
{
    std::string path;
    const int fd = CreateUniqueBeside(beside, path);
    try {
        if (permissions && ::fchmod(fd, static_cast<mode_t>(*permissions)) != 0)
            RaiseErrno(errno, "cannot set the permissions of " + path);
        WriteAll(fd, data, size, path);
        if (::fsync(fd) != 0)
            RaiseErrno(errno, "cannot flush " + path);
    } catch (...) { // leave nothing behind, then report
        ::close(fd);
        ::unlink(path.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        RaiseErrno(error, "cannot close " + path);
    }
    return path;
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

} // namespace morvel
