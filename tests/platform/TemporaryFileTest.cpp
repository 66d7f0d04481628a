// A download kept across tries and runs: the temporary file flushed at checkpoints, cut for a new try,
// kept when its writer goes, and resumed by a later run after the bytes it counted. The same source runs
// under Wine (tests/win32/).
#include "platform/TemporaryFile.h"
#include "platform/FileSystem.h"
#include "platform/SystemServices.h"
#include "tests/support/FailingFileSystem.h"
#include "tests/support/SystemFiles.h"
#include "tests/support/WorkFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace morvel {
namespace {

using test::WorkFolder;

constexpr std::int64_t kMiB = 1024 * 1024;

// Bytes that differ from one position to the next, so that a piece out of place shows.
std::string Pattern(std::int64_t size, char seed)
{
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (std::size_t at = 0; at < bytes.size(); ++at)
        bytes[at] = static_cast<char>(static_cast<std::size_t>(seed) + at % 251);
    return bytes;
}

// The name of a temporary file made beside a program file in the working folder.
std::string NameOf(const TemporaryFile& file)
{
    return file.Path().substr(file.Path().find_last_of("/\\") + 1);
}

// What the disk holds of a file that is still open: read by the file system, whose reading shares all
// access, as Windows asks of a reader while the writer's handle lets the file be removed.
std::optional<std::string> OnDisk(FileSystem& files, const std::string& path)
{
    return files.ReadSmallFile(path, 64 * kMiB);
}

// The system's file system, and the same behind the failing front with nothing planned to fail, which
// the update run's tests use in its place.
struct Files
{
    const std::unique_ptr<FileSystem> real = MakeSystemServices().Files;
    test::FailurePlan plan;
    test::FailingFileSystem failing{*real, plan};
};

TEST(TemporaryFile, AKeptFileIsResumedAfterTheBytesItCounted)
{
    for (const bool throughFront : {false, true}) {
        SCOPED_TRACE(throughFront ? "through the failing front" : "the system's");
        WorkFolder folder;
        Files both;
        FileSystem& files = throughFront ? static_cast<FileSystem&>(both.failing) : *both.real;
        // More than one block of reading back.
        const std::string kept = Pattern(2 * kMiB + 123, 'a');
        std::string name;
        {
            const auto first = files.CreateTemporaryBeside("tienda.exe", std::nullopt);
            first->Write(kept.data(), kept.size());
            // A checkpoint may count only what an earlier flush made sure of; never more than was taken.
            EXPECT_LE(first->Checkpoint(), static_cast<std::int64_t>(kept.size()));
            EXPECT_EQ(first->FlushAll(), static_cast<std::int64_t>(kept.size()));
            // On the disk too, but not counted in the description the next run goes by.
            first->Write("uncounted", 9);
            EXPECT_EQ(first->FlushAll(), static_cast<std::int64_t>(kept.size()) + 9);
            first->KeepOnClose();
            name = NameOf(*first);
        }
        WorkFolder::Write(".tienda.exe.new-1", "left by a killed run");
        WorkFolder::Write("..tienda.exe.new-partial.write-77", "a description a killed run was writing");
        EXPECT_EQ(files.RemoveLeftoverTemporaries("tienda.exe", name), 2);
        EXPECT_EQ(WorkFolder::Listing(), std::vector<std::string>{name});

        const auto resumed =
            files.ResumeTemporary("tienda.exe", name, static_cast<std::int64_t>(kept.size()), std::nullopt);
        EXPECT_EQ(resumed->Size(), static_cast<std::int64_t>(kept.size()));
        std::string readBack;
        std::size_t largestBlock = 0;
        resumed->ReadBack(static_cast<std::int64_t>(kept.size()), [&](const char* data, std::size_t size) {
            readBack.append(data, size);
            largestBlock = std::max(largestBlock, size);
        });
        EXPECT_TRUE(readBack == kept);
        EXPECT_LE(largestBlock, static_cast<std::size_t>(kMiB));
        EXPECT_THROW(
            resumed->ReadBack(static_cast<std::int64_t>(kept.size()) + 1, [](const char*, std::size_t) {}),
            std::system_error);

        resumed->Write(" and the rest", 13);
        resumed->Finish();
        EXPECT_TRUE(resumed->Content() == kept + " and the rest");
        EXPECT_TRUE(OnDisk(files, name) == kept + " and the rest");
    }
}

// The name comes from a file on disk: only a temporary file's name for this program file is taken, and
// nothing is opened for any other.
TEST(TemporaryFile, ResumeTakesOnlyANameOfItsOwnForm)
{
    WorkFolder folder;
    const auto files = MakeSystemServices().Files;
    std::filesystem::create_directory("sub");
    for (const char* made : {".otra.exe.new-1", "sub/.tienda.exe.new-1", "tienda.exe"})
        WorkFolder::Write(made, "program");
    for (const char* name :
         {"../x", "..", "", ".otra.exe.new-1", "sub/.tienda.exe.new-1", "sub\\.tienda.exe.new-1",
          ".tienda.exe.new-", ".tienda.exe.new-1x", ".tienda.exe.new-12345678901", "tienda.exe",
          ".tienda.exe.new-1/../tienda.exe"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(files->ResumeTemporary("tienda.exe", name, 0, std::nullopt), std::invalid_argument);
    }
    EXPECT_THROW(files->ResumeTemporary("tienda.exe", ".tienda.exe.new-1", -1, std::nullopt),
                 std::invalid_argument);
    EXPECT_EQ(WorkFolder::Read("tienda.exe"), "program");
    EXPECT_EQ(WorkFolder::Read("sub/.tienda.exe.new-1"), "program");
}

// A file of the right name that is not a partial download this run can go on with is refused and left
// as it is: too short, written by a live run, a folder, or a second name of another file.
TEST(TemporaryFile, ResumeRefusesAFileItCannotGoOnWith)
{
    WorkFolder folder;
    const auto files = MakeSystemServices().Files;
    WorkFolder::Write("tienda.exe", "program");
    WorkFolder::Write(".tienda.exe.new-1", "short");
    std::filesystem::create_directory(".tienda.exe.new-2");
    std::filesystem::create_hard_link("tienda.exe", ".tienda.exe.new-3");
    const auto live = files->CreateTemporaryBeside("tienda.exe", std::nullopt);
    live->Write("live", 4);
    live->Checkpoint();
    std::vector<std::pair<std::string, std::int64_t>> refused = {
        {".tienda.exe.new-1", 6}, {".tienda.exe.new-2", 0},
        {".tienda.exe.new-3", 0}, {".tienda.exe.new-4", 0}, // none
        {NameOf(*live), 0},
    };
#ifndef _WIN32
    std::filesystem::create_symlink("tienda.exe", ".tienda.exe.new-5");
    refused.emplace_back(".tienda.exe.new-5", 0);
#endif
    for (const auto& [name, keep] : refused) {
        SCOPED_TRACE(name);
        EXPECT_THROW(files->ResumeTemporary("tienda.exe", name, keep, std::nullopt), std::system_error);
    }

    live->Write(" on", 3);
    live->Finish();
    EXPECT_EQ(live->Content(), "live on");
    EXPECT_EQ(WorkFolder::Read("tienda.exe"), "program");
    EXPECT_EQ(WorkFolder::Read(".tienda.exe.new-1"), "short");
}

// A new try starts the file over, whatever the one before it left: bytes taken, or a write that failed.
// Checkpoint reports that failure, and how much went before it.
TEST(TemporaryFile, StartOverLeavesOnlyTheNewTrysBytes)
{
    enum class Failure { None, FileSizeLimit, Planned };
    for (const Failure failure : {Failure::None, Failure::FileSizeLimit, Failure::Planned}) {
        SCOPED_TRACE(static_cast<int>(failure));
        if (failure == Failure::FileSizeLimit && !test::FileSizeLimit::Available)
            continue;
        WorkFolder folder;
        Files both;
        FileSystem& files = failure == Failure::Planned ? static_cast<FileSystem&>(both.failing) : *both.real;
        const auto file = files.CreateTemporaryBeside("tienda.exe", std::nullopt);
        const std::string before = Pattern(2 * kMiB, 'x');
        {
            std::optional<test::FileSizeLimit> limit;
            if (failure == Failure::FileSizeLimit)
                limit.emplace(kMiB);
            if (failure == Failure::Planned)
                both.plan.FailNth(static_cast<int>(both.plan.Counted().size()) + 2); // the second write
            file->Write(before.data(), kMiB);
            file->Write(before.data() + kMiB, kMiB);
            if (failure == Failure::None) {
                EXPECT_EQ(file->FlushAll(), 2 * kMiB);
            } else {
                EXPECT_THROW(file->Checkpoint(), std::system_error);
                EXPECT_EQ(file->Stored(), kMiB);
                // A file too large is no full disk; the planned failure is one.
                EXPECT_EQ(file->DiskFull(), failure == Failure::Planned);
            }
        }
        file->StartOver();
        EXPECT_EQ(file->Size(), 0);
        file->Write("new", 3);
        EXPECT_EQ(file->FlushAll(), 3);
        EXPECT_EQ(file->Stored(), 3);
        EXPECT_FALSE(file->DiskFull());
        file->Finish();
        EXPECT_EQ(file->Content(), "new");
        EXPECT_EQ(OnDisk(files, file->Path()), "new");
    }
}

// Checkpoints come between the writes of a large download: each has what was taken flushed, counts no
// more than an ended flush made sure of, and never less than the one before; the write-behind between
// them goes on, and Finish ends the file as ever.
TEST(TemporaryFile, CheckpointsCountWhatIsOnTheDiskAndFinishStillEndsTheFile)
{
    WorkFolder folder;
    const auto files = MakeSystemServices().Files;
    const std::string content = Pattern(20 * kMiB + 5, 'k');
    const auto file = files->CreateTemporaryBeside("tienda.exe", std::nullopt);
    std::int64_t lastCounted = 0;
    for (std::int64_t at = 0; at < static_cast<std::int64_t>(content.size()); at += kMiB) {
        const auto size = std::min<std::int64_t>(kMiB, static_cast<std::int64_t>(content.size()) - at);
        file->Write(content.data() + at, static_cast<std::size_t>(size));
        if ((at / kMiB) % 3 == 2) {
            const std::int64_t counted = file->Checkpoint();
            EXPECT_LE(counted, at + size);
            EXPECT_GE(counted, lastCounted);
            lastCounted = counted;
            EXPECT_TRUE(OnDisk(*files, file->Path()) ==
                        content.substr(0, static_cast<std::size_t>(at + size)));
        }
    }
    EXPECT_EQ(file->FlushAll(), static_cast<std::int64_t>(content.size()));
    file->Finish();
    EXPECT_TRUE(file->Content() == content);
    EXPECT_TRUE(OnDisk(*files, file->Path()) == content);
}

// The temporary file's name is in a folder others may write, and its handle lets it be renamed: another
// file put under the name once the bytes are written is never the one Finish holds for the check and
// for its place (it refuses, or holds the file written wherever that went), and it is left alone when
// the temporary file goes.
TEST(TemporaryFile, AnotherFilePutUnderItsNameIsNeverTheOneHeld)
{
    WorkFolder folder;
    const auto files = MakeSystemServices().Files;
    const std::string stranger = "#!/bin/sh\necho someone else\n";
    std::string name;
    {
        const auto file = files->CreateTemporaryBeside("tienda.exe", std::nullopt);
        name = NameOf(*file);
        file->Write("mine", 4);
        std::filesystem::rename(file->Path(), "moved-away");
        WorkFolder::Write(name, stranger);
        bool held = false;
        try {
            file->Finish();
            held = true;
        } catch (const std::system_error&) { // refused: the name no longer stands for the file written
        }
        if (held) {
            EXPECT_EQ(file->Content(), "mine");
        }
    }
    EXPECT_EQ(WorkFolder::Read(name), stranger);
}

} // namespace
} // namespace morvel
