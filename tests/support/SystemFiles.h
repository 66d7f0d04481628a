#pragma once

// What the tests of the update run on real folders need of the system they run on: its file system, a way
// to make writing the new program fail part-way as a full disk does, and links to folders, where the
// system offers them.

#ifdef _WIN32
#include "platform/win32/Win32Services.h"
#else
#include "platform/FileSystem.h"

#include <csignal>
#include <sys/resource.h>
#endif

#include <cstdint>

namespace morvel::test {

#ifdef _WIN32

using SystemFileSystem = Win32FileSystem;

// Wine, where these tests run, makes neither symbolic links nor junctions to folders: it reports success
// for the one and refuses the other.
inline constexpr bool CanLinkFolders = false;

// Windows has no limit on the size of the files one process writes, so no write is made to fail here.
class FileSizeLimit
{
  public:
    static constexpr bool Available = false;
    explicit FileSizeLimit(std::uint64_t) {}
};

#else

using SystemFileSystem = PosixFileSystem;

inline constexpr bool CanLinkFolders = true;

// Lowers the largest file this process may write, so that writing the new program fails part-way the
// way a full disk makes it fail, for root as well.
class FileSizeLimit
{
  public:
    static constexpr bool Available = true;

    explicit FileSizeLimit(std::uint64_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

#endif

} // namespace morvel::test
