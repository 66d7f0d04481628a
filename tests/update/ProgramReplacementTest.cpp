#include "tests/support/FailingFileSystem.h"
#include "tests/support/WorkFolder.h"

#include "platform/FileSystem.h"
#include "platform/SystemServices.h"
#include "update/ProgramReplacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace morvel {
namespace {

using test::WorkFolder;

// The system's file system, with the operations that plan chooses failing.
struct PlannedFiles
{
    const std::unique_ptr<FileSystem> real = MakeSystemServices().Files;
    test::FailurePlan plan;
    test::FailingFileSystem files{*real, plan};
};

const std::string kOld = "old program";
const std::string kNew = "new program, longer";

// Writes content to a temporary file beside tienda.exe, as the update run's GET does, and puts it in place.
BackupOutcome ReplaceWith(FileSystem& files, std::optional<FileIdentity> oldProgram,
                          const std::string& content)
{
    const auto written = files.CreateTemporaryBeside("tienda.exe", files.PermissionsOf("tienda.exe"));
    written->Write(content.data(), content.size());
    written->Finish();
    return ReplaceProgramFile(files, "tienda.exe", "tienda.bak", oldProgram, *written);
}

void Replace(FileSystem& files)
{
    ReplaceWith(files, files.IdentityOf("tienda.exe"), kNew);
}

// Fails each file operation of a replacement in turn: whatever fails, the program at the target is whole
// (the old one or the new one), the old one is never lost, and no temporary file is left.
TEST(ProgramReplacement, AnySingleFailureLeavesAWholeProgram)
{
    for (bool backupBefore : {false, true}) {
        for (int failing = 1;; ++failing) {
            SCOPED_TRACE("backup before: " + std::to_string(backupBefore) + ", failing operation " +
                         std::to_string(failing));
            WorkFolder folder;
            WorkFolder::Write("tienda.exe", kOld);
            if (backupBefore)
                WorkFolder::Write("tienda.bak", "earlier");
            PlannedFiles planned;
            planned.plan.FailNth(failing);
            bool raised = false;
            try {
                Replace(planned.files);
            } catch (const std::system_error&) {
                raised = true;
            }
            const auto failed = planned.plan.NthFailure();
            SCOPED_TRACE(failed ? "failed: " + failed->Words : std::string("none failed"));
            const auto target = WorkFolder::Read("tienda.exe");
            const auto backup = WorkFolder::Read("tienda.bak");
            if (raised) {
                EXPECT_EQ(target, kOld);
            } else {
                EXPECT_EQ(target, kNew);
            }
            const auto expectedBackup = backupBefore     ? std::optional<std::string>("earlier")
                                        : target == kNew ? std::optional<std::string>(kOld)
                                                         : std::nullopt;
            EXPECT_EQ(backup, expectedBackup);
            const auto expected = target == kNew || backupBefore
                                      ? std::vector<std::string>{"tienda.bak", "tienda.exe"}
                                      : std::vector<std::string>{"tienda.exe"};
            EXPECT_EQ(WorkFolder::Listing(), expected);
            if (!failed)
                break;
        }
    }
}

// Where the file system cannot link, the old file is renamed instead; that rename never replaces.
TEST(ProgramReplacement, WithoutLinksTheOldFileIsMovedAndPutBackOnFailure)
{
    {
        WorkFolder folder;
        WorkFolder::Write("tienda.exe", kOld);
        PlannedFiles withoutLinks;
        withoutLinks.plan.FailEvery(test::Operation::Link);
        Replace(withoutLinks.files);
        EXPECT_EQ(WorkFolder::Read("tienda.exe"), kNew);
        EXPECT_EQ(WorkFolder::Read("tienda.bak"), kOld);
    }
    {
        WorkFolder folder;
        WorkFolder::Write("tienda.exe", kOld);
        PlannedFiles withoutLinks;
        withoutLinks.plan.FailEvery(test::Operation::Link);
        withoutLinks.plan.FailEvery(test::Operation::RenameReplacing);
        EXPECT_THROW(Replace(withoutLinks.files), std::system_error);
        EXPECT_EQ(WorkFolder::Listing(), std::vector<std::string>{"tienda.exe"});
        EXPECT_EQ(WorkFolder::Read("tienda.exe"), kOld);
    }
}

// Two runs at once: by the time this one puts its program in place, the other may have put its download
// at the target. Only the program that stood there when this run began may become the backup.
TEST(ProgramReplacement, OnlyTheProgramThatStoodAtTheStartBecomesTheBackup)
{
    struct Case
    {
        const char* name;
        bool oldAtStart;
        std::optional<std::string> backupAfter;
        BackupOutcome outcome;
    };
    const Case cases[] = {
        {"old program at the start, moved to the backup by the other run", true, kOld,
         BackupOutcome::EarlierKept},
        {"nothing at the start", false, std::nullopt, BackupOutcome::NoOldProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        const SystemServices system = MakeSystemServices();
        FileSystem& files = *system.Files;
        std::optional<FileIdentity> atStart;
        if (c.oldAtStart) {
            WorkFolder::Write("tienda.exe", kOld);
            atStart = files.IdentityOf("tienda.exe");
        }
        const std::string other = "the other run's download";
        ReplaceWith(files, files.IdentityOf("tienda.exe"), other);

        EXPECT_EQ(ReplaceWith(files, atStart, kNew), c.outcome);
        EXPECT_EQ(WorkFolder::Read("tienda.exe"), kNew);
        EXPECT_EQ(WorkFolder::Read("tienda.bak"), c.backupAfter);
    }
}

// Only names of the temporary files' own form for this program file go, and only when no live run
// holds their lock.
TEST(PosixFileSystem, RemovesOnlyLeftoverTemporariesOfItsProgramFile)
{
    WorkFolder folder;
    const SystemServices system = MakeSystemServices();
    FileSystem& files = *system.Files;
    const std::vector<std::string> kept = {
        ".otra.exe.new-1", ".tienda.exe.new-", ".tienda.exe.new-12x", ".tienda.exe.new-12345678901",
        "tienda.exe",      "tienda.exe.new-7",
    };
    for (const auto& name : kept)
        WorkFolder::Write(name, "x");
    std::filesystem::create_directory(".tienda.exe.new-5");
    std::filesystem::create_symlink("tienda.exe", ".tienda.exe.new-6");
    WorkFolder::Write(".tienda.exe.new-123", "left by a killed run");
    std::unique_ptr<TemporaryFile> live = files.CreateTemporaryBeside("tienda.exe", std::nullopt);
    const std::string liveName = live->Path().substr(2); // without "./"

    EXPECT_EQ(files.RemoveLeftoverTemporaries("tienda.exe"), 1);
    auto expected = kept;
    expected.insert(expected.end(), {".tienda.exe.new-5", ".tienda.exe.new-6", liveName});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(WorkFolder::Listing(), expected);

    live.reset(); // a writer that ends removes its own file
    expected.erase(std::find(expected.begin(), expected.end(), liveName));
    EXPECT_EQ(WorkFolder::Listing(), expected);

    // A writer that is killed leaves its file behind, no longer locked.
    const pid_t killed = ::fork();
    if (killed == 0) {
        files.CreateTemporaryBeside("tienda.exe", std::nullopt).release();
        std::_Exit(0);
    }
    ASSERT_GT(killed, 0);
    ::waitpid(killed, nullptr, 0);
    EXPECT_EQ(WorkFolder::Listing().size(), expected.size() + 1);
    EXPECT_EQ(files.RemoveLeftoverTemporaries("tienda.exe"), 1);
    EXPECT_EQ(WorkFolder::Listing(), expected);
}

// The pages of the file in the page cache, as mincore sees them through a mapping that reads nothing.
std::size_t CachedBytes(const std::string& path, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void* mapped = fd >= 0 ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (fd >= 0)
        ::close(fd);
    if (mapped == MAP_FAILED)
        throw std::system_error(errno, std::generic_category(), "cannot map " + path);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page);
    const int result = ::mincore(mapped, size, resident.data());
    ::munmap(mapped, size);
    if (result != 0)
        throw std::system_error(errno, std::generic_category(), "cannot see the page cache of " + path);
    return page *
           static_cast<std::size_t>(std::count_if(resident.begin(), resident.end(),
                                                  [](unsigned char flags) { return (flags & 1) != 0; }));
}

// A large download goes to the disk as it arrives and leaves the page cache as it gets there: the new
// file holds only its last few MiB of it, not the whole, and is whole on the disk.
TEST(PosixFileSystem, ALargeDownloadLeavesLittleOfItselfInThePageCache)
{
    WorkFolder folder;
    struct statfs where
    {
    };
    ASSERT_EQ(::statfs(".", &where), 0);
    constexpr long kTmpfsMagic = 0x01021994;
    if (where.f_type == kTmpfsMagic)
        GTEST_SKIP() << "the folder is on tmpfs, whose pages are the file itself";
    const SystemServices system = MakeSystemServices();
    constexpr std::size_t kMiB = 1024 * 1024;
    constexpr std::size_t kSize = 96 * kMiB;
    std::string block(kMiB, '\0');
    std::unique_ptr<TemporaryFile> written = system.Files->CreateTemporaryBeside("tienda.exe", std::nullopt);
    for (std::size_t at = 0; at < kSize; at += kMiB) {
        std::fill(block.begin(), block.end(), static_cast<char>('a' + at / kMiB % 26));
        written->Write(block.data(), block.size());
    }
    written->Finish();

    EXPECT_LE(CachedBytes(written->Path(), kSize), 24 * kMiB);
    const std::optional<std::string> content = WorkFolder::Read(written->Path());
    ASSERT_TRUE(content.has_value());
    ASSERT_EQ(content->size(), kSize);
    for (std::size_t at = 0; at < kSize; at += kMiB)
        ASSERT_EQ(content->substr(at, kMiB), std::string(kMiB, static_cast<char>('a' + at / kMiB % 26)))
            << at;
}

// Watches the folder while temporary files are made for a private program: each new file is opened
// and its mode read the moment its creation is reported, its lock taken when it can be so that its
// creator waits meanwhile, and read again on each change of its attributes. No one but the owner may
// ever read it.
TEST(PosixFileSystem, TemporaryFileOfAPrivateProgramIsNeverOpenToOthers)
{
    WorkFolder folder;
    const SystemServices system = MakeSystemServices();
    FileSystem& files = *system.Files;
    WorkFolder::Write("tienda.exe", kOld, 0700);
    const mode_t umaskBefore = ::umask(022);

    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, ".", IN_CREATE | IN_ATTRIB), 0);
    std::atomic<bool> done = false;
    std::vector<unsigned> seen; // every mode the watcher read
    std::thread watcher([&] {
        alignas(inotify_event) char events[4096];
        while (!done) {
            pollfd ready{watch, POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0)
                continue;
            const ssize_t got = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0 || std::string(event->name).rfind(".tienda.exe.new-", 0) != 0)
                    continue;
                const int fd = ::open(event->name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0)
                    continue; // gone already
                struct stat info
                {
                };
                if (::fstat(fd, &info) == 0)
                    seen.push_back(info.st_mode & 07777);
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    if (::fstat(fd, &info) == 0)
                        seen.push_back(info.st_mode & 07777);
                }
                ::close(fd);
            }
        }
    });
    for (int made = 0; made < 40; ++made) {
        const auto written = files.CreateTemporaryBeside("tienda.exe", files.PermissionsOf("tienda.exe"));
        written->Write(kNew.data(), kNew.size());
        written->Finish();
        struct stat info
        {
        };
        ASSERT_EQ(::stat(written->Path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    watcher.join();
    ::close(watch);
    ::umask(umaskBefore);

    EXPECT_FALSE(seen.empty());
    for (const unsigned mode : seen)
        EXPECT_EQ(mode & 077u, 0u) << std::oct << mode;
}

TEST(PosixFileSystem, RenameNoReplaceNeverReplaces)
{
    WorkFolder folder;
    const SystemServices system = MakeSystemServices();
    FileSystem& files = *system.Files;
    WorkFolder::Write("a", "a");
    WorkFolder::Write("b", "b");
    EXPECT_FALSE(files.RenameNoReplace("a", "b"));
    EXPECT_FALSE(files.LinkNoReplace("a", "b"));
    EXPECT_EQ(WorkFolder::Read("a"), "a");
    EXPECT_EQ(WorkFolder::Read("b"), "b");
    EXPECT_TRUE(files.RenameNoReplace("a", "c"));
    EXPECT_EQ(WorkFolder::Listing(), (std::vector<std::string>{"b", "c"}));
}

TEST(PosixFileSystem, FileExistsOnlyForFilesAndLinksToThem)
{
    WorkFolder folder;
    const SystemServices system = MakeSystemServices();
    FileSystem& files = *system.Files;
    WorkFolder::Write("file", "x");
    std::filesystem::create_directory("folder");
    std::filesystem::create_symlink("file", "link-to-file");
    std::filesystem::create_symlink("folder", "link-to-folder");
    std::filesystem::create_symlink("missing", "dangling");
    EXPECT_TRUE(files.FileExists("file"));
    EXPECT_TRUE(files.FileExists("link-to-file"));
    EXPECT_FALSE(files.FileExists("folder"));
    EXPECT_FALSE(files.FileExists("link-to-folder"));
    EXPECT_FALSE(files.FileExists("dangling"));
    EXPECT_FALSE(files.FileExists("nothing"));
}

} // namespace
} // namespace morvel
