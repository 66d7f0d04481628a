// What only a POSIX system shows of the temporary file: a full disk, on a small tmpfs mounted for the
// test, the bits of what a run keeps, and a FIFO or a locked file put under its name.
#include "platform/FileSystem.h"
#include "platform/SystemServices.h"
#include "platform/TemporaryFile.h"
#include "tests/support/WorkFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace morvel {
namespace {

using test::WorkFolder;
using namespace std::chrono_literals;

constexpr int kCannotMount = 77;

// Fills a file beside small/tienda.exe past the end of its disk, and writes what it saw to outcome:
// whether Checkpoint raised, whether the failure reads as a full disk, the bytes counted as stored and
// the bytes the disk holds.
int FillTheDisk()
{
    const auto files = MakeSystemServices().Files;
    const auto file = files->CreateTemporaryBeside("small/tienda.exe", std::nullopt);
    const std::string block(1024 * 1024, 'f');
    for (int written = 0; written < 3; ++written)
        file->Write(block.data(), block.size());
    bool raised = false;
    try {
        file->FlushAll();
    } catch (const std::system_error&) {
        raised = true;
    }
    struct stat info
    {
    };
    ::stat(file->Path().c_str(), &info);
    WorkFolder::Write("outcome", std::to_string(raised) + " " + std::to_string(file->DiskFull()) + " " +
                                     std::to_string(file->Stored()) + " " + std::to_string(info.st_size));
    return 0;
}

// The tmpfs is mounted in a child with a mount namespace of its own, so that it goes with the child
// however the test ends. Where the test cannot mount (not root, no namespaces) it is skipped.
TEST(PosixTemporaryFile, AFullDiskIsToldApartAndWhatFitIsCounted)
{
    WorkFolder folder;
    std::filesystem::create_directory("small");
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "small", "tmpfs", 0, "size=1m") != 0)
            std::_Exit(kCannotMount);
        std::_Exit(FillTheDisk());
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotMount)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const auto outcome = WorkFolder::Read("outcome");
    ASSERT_TRUE(outcome);
    int raised = 0, full = 0;
    long long stored = 0, onDisk = 0;
    ASSERT_EQ(std::sscanf(outcome->c_str(), "%d %d %lld %lld", &raised, &full, &stored, &onDisk), 4);
    EXPECT_TRUE(raised);
    EXPECT_TRUE(full);
    EXPECT_GT(stored, 0);
    EXPECT_EQ(stored, onDisk);
}

// What a run leaves in the folder is its user's alone whatever the umask: the temporary file, new or
// resumed, until it is written, and the description of a partial download, which names the address.
// A written file then gets the bits given.
TEST(PosixTemporaryFile, WhatARunKeepsIsItsUsersAlone)
{
    WorkFolder folder;
    const auto files = MakeSystemServices().Files;
    WorkFolder::Write(".tienda.exe.new-7", "kept", 0644);
    const mode_t umask = ::umask(0);
    const auto created = files->CreateTemporaryBeside("tienda.exe", 0755);
    const auto resumed = files->ResumeTemporary("tienda.exe", ".tienda.exe.new-7", 4, 0750);
    files->WriteWholeFile(".tienda.exe.new-partial", "a description\n");
    ::umask(umask);
    const auto bits = [](const std::string& path) {
        struct stat info
        {
        };
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    for (const std::string& path :
         {created->Path(), resumed->Path(), std::string(".tienda.exe.new-partial")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(bits(path), 0600u);
    }
    resumed->Write(" more", 5);
    resumed->Finish();
    EXPECT_EQ(bits(resumed->Path()), 0750u);
    EXPECT_EQ(resumed->Content(), "kept more");
}

// Something put under the temporary file's name once the bytes are written is not waited on: a FIFO,
// whose open would wait for a writer, and a file another holds locked, whose lock would be waited for.
// Finish refuses it at once, and it is left where it is.
TEST(PosixTemporaryFile, WhatIsPutUnderItsNameDoesNotHoldFinishUp)
{
    struct Case
    {
        const char* name;
        std::function<int(const std::string& path)> put; // returns a descriptor to close at the end, or -1
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0 ? -1 : -2; }},
        {"a file locked by another",
         [](const std::string& path) {
             const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
             return fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? fd : -2;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        const auto files = MakeSystemServices().Files;
        auto file = files->CreateTemporaryBeside("tienda.exe", std::nullopt);
        file->Write("mine", 4);
        const std::string path = file->Path();
        ASSERT_EQ(::rename(path.c_str(), "moved-away"), 0);
        const int held = c.put(path);
        ASSERT_NE(held, -2);
        auto finishing = std::async(std::launch::async, [&file] {
            try {
                file->Finish();
                return true;
            } catch (const std::system_error&) {
                return false;
            }
        });
        if (finishing.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "Finish waits";
            // A writer, or the lock let go, ends the wait, so that the test can end.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (held >= 0)
                ::flock(held, LOCK_UN);
            finishing.wait();
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_FALSE(finishing.get());
        file.reset();
        struct stat info
        {
        };
        EXPECT_EQ(::lstat(path.c_str(), &info), 0);
        if (held >= 0)
            ::close(held);
    }
}

} // namespace
} // namespace morvel
