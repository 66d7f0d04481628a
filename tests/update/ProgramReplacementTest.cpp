#include "tests/support/FailingFileSystem.h"
#include "tests/support/WorkFolder.h"

#include "platform/FileSystem.h"
#include "platform/SystemServices.h"
#include "update/ProgramReplacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/wait.h>
#include <system_error>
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
