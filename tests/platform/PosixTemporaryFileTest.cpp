// What only a POSIX system shows of the temporary file: a full disk, on a small tmpfs mounted for the
// test, and the bits of a resumed file.
#include "platform/FileSystem.h"
#include "platform/SystemServices.h"
#include "platform/TemporaryFile.h"
#include "tests/support/WorkFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace morvel {
namespace {

using test::WorkFolder;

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

// A resumed file is its owner's alone until written, as a new one is, and then gets the bits given.
TEST(PosixTemporaryFile, AResumedFileIsPrivateUntilWritten)
{
    WorkFolder folder;
    const auto files = MakeSystemServices().Files;
    WorkFolder::Write(".tienda.exe.new-7", "kept", 0644);
    const auto resumed = files->ResumeTemporary("tienda.exe", ".tienda.exe.new-7", 4, 0750);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(resumed->Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    resumed->Write(" more", 5);
    resumed->Finish();
    ASSERT_EQ(::stat(resumed->Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_EQ(resumed->Content(), "kept more");
}

} // namespace
} // namespace morvel
