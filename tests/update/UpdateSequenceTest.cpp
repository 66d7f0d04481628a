/*
 * Runs the update sequence from start to end on real files and checks what it leaves behind: the
 * program file, its backup, the file that was started, the window calls and the one-line record.
 * The window, the client and the launcher are fakes that write down what they are asked, while the
 * file system is the system's own. A test makes a Fixture, lays out the files as they stood
 * before, scripts the client, calls Run once and then reads the folder and the fakes. File names
 * are relative, so the Fixture has to exist before files are written for its run.
 */
#include "tests/support/SystemFiles.h"
#include "tests/support/WorkFolder.h"
#include "tests/update/QuietRun.h"

#include "platform/FileSystem.h"
#include "platform/ProcessLauncher.h"
#include "platform/SystemServices.h"
#include "update/ProgramFetcher.h"
#include "update/UpdateSequence.h"
#include "update/UpdateWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace morvel {
namespace {

using test::FileSizeLimit;
using test::WorkFolder;

// Every call the run makes to the window, in order; the status area's lines, button and pointer belong to
// the window's handlers of the client's events, so a call to them from the run shows here too.
struct RecordingWindow final : UpdateWindow
{
    // Arguments are joined to the call's name with a space, so one comparison of strings checks
    // order and values together, as in "SetBarMax 100".
    std::vector<std::string> calls;

    void DisableStartTimer() override { calls.push_back("DisableStartTimer"); }
    void ShowUpdateCaption() override { calls.push_back("ShowUpdateCaption"); }
    void ShowNoArguments() override { calls.push_back("ShowNoArguments"); }
    void ShowSetUpFailure() override { calls.push_back("ShowSetUpFailure"); }
    void ShowRetrying(int tryNumber, int tries) override
    {
        calls.push_back("ShowRetrying " + std::to_string(tryNumber) + " " + std::to_string(tries));
    }
    void ShowResuming(std::int64_t from) override { calls.push_back("ShowResuming " + std::to_string(from)); }
    void Close() override { calls.push_back("Close"); }
    void SetStatusLine(const std::string& text) override { calls.push_back("SetStatusLine " + text); }
    void SetDownloadLine(const std::string& text) override { calls.push_back("SetDownloadLine " + text); }
    void ShowDownloadLine() override { calls.push_back("ShowDownloadLine"); }
    void ShowBar() override { calls.push_back("ShowBar"); }
    void HideBar() override { calls.push_back("HideBar"); }
    void SetBarMax(std::int64_t max) override { calls.push_back("SetBarMax " + std::to_string(max)); }
    void SetBarPosition(std::int64_t p) override { calls.push_back("SetBarPosition " + std::to_string(p)); }
    // std::to_string takes the bool as an int, so the entry ends in 1 or 0, not in true or false.
    void SetButtonEnabled(bool enabled) override
    {
        calls.push_back("SetButtonEnabled " + std::to_string(enabled));
    }
    void SetBusyPointer(bool busy) override { calls.push_back("SetBusyPointer " + std::to_string(busy)); }
    // The area is left out of the entry, so a test can tell that a repaint was asked for but not
    // which one.
    void RepaintChanges(RepaintArea) override { calls.push_back("RepaintChanges"); }
};

// Serves one scripted outcome: a body, or a failure.
struct ScriptedClient final : ProgramFetcher
{
    std::string body;
    bool getFails = false;
    // Fails the step before any GET, so a run with this set should leave requested empty.
    bool settingsFail = false;
    std::vector<std::string> requested;

    void ApplyRunTimeSettings() override
    {
        if (settingsFail)
            throw std::runtime_error("cannot apply the client settings");
    }
    // The URL is noted before the failure is thrown, so a failed fetch still counts as a request.
    // The body goes out in a single Write, of zero bytes when it is empty, and the last two
    // parameters are ignored: this client neither resumes nor reports a response head.
    void Get(const std::string& url, OutputStream& content, std::string&, const FetchTry&) override
    {
        requested.push_back(url);
        if (getFails)
            throw std::runtime_error("cannot fetch " + url);
        content.Write(body.data(), body.size());
    }
};

// Records what was started and what the started file held at that moment.
struct RecordingLauncher final : ProcessLauncher
{
    std::vector<std::string> started;
    // Runs parallel to started: contents[i] belongs to started[i], and is nullopt when no file
    // could be read at that path.
    std::vector<std::optional<std::string>> contents;

    bool StartProgram(const std::string& path) override
    {
        started.push_back(path);
        // Read at the moment of the start, not after the run, so a program started before the new
        // file was in place would show up here as the old content.
        contents.push_back(WorkFolder::Read(path));
        return true;
    }
};

// The three contents differ, so a test can tell which file ended up where. The old program has 19
// bytes and the new one 52, the number the success record quotes.
const std::string kOld = "#!/bin/sh\necho old\n";
const std::string kNew = "#!/bin/sh\necho the new version, longer than the old\n";
const std::string kEarlierBackup = "#!/bin/sh\necho earlier\n";

struct Fixture
{
    // Declared first, so it is made before the other members and destroyed after them. From its
    // construction on, relative names such as "tienda.exe" refer to this folder.
    WorkFolder folder;
    // The remote name up to its first "." gives the local one: "tienda.nueva.exe" is fetched but
    // stored as "tienda.exe", with "tienda.bak" as its backup. ScriptedClient opens no connection,
    // so the address only serves as text to compare.
    LaunchSettings settings{"http://127.0.0.1:1/dir", "tienda.nueva.exe"};
    RecordingWindow window;
    ScriptedClient client;
    std::unique_ptr<FileSystem> files = MakeSystemServices().Files;
    RecordingLauncher launcher;
    test::InstantPacing pacing;

    // Runs the sequence and hands back its record.
    std::string Run()
    {
        return RunUpdateSequence({settings, window, client, *files, launcher, pacing}).Line();
    }
};

// The record with what changes from run to run put in words that do not: the time taken and the number
// in a temporary file's name.
std::string Steady(const std::string& record)
{
    // Turns "(52 bytes, 0.1 s)" into "(52 bytes, T s)". The closing bracket is part of the
    // pattern, so other times in a record would stay as they are.
    const std::string timeless = std::regex_replace(record, std::regex(", [0-9]+\\.[0-9] s\\)"), ", T s)");
    return std::regex_replace(timeless, std::regex("\\.new-[0-9]+"), ".new-N");
}

// What stands in the folder when the run begins. The test turns each value into files, a folder or
// a link before it calls Run.
enum class Before {
    OldFile,
    OldFileAndBackup,
    NoOldFile,
    TargetIsFolder,
    TargetIsLinkToFolder,
    LeftoverOfKilledRun
};
enum class Transfer { Succeeds, GetFails, EmptyBody, WriteFails };

// A path as the record writes it: a backslash, as Windows names hold them, as \x5C.
std::string Recorded(const std::string& path)
{
    std::string recorded;
    for (const char c : path)
        recorded += c == '\\' ? std::string("\\x5C") : std::string(1, c);
    return recorded;
}

// Crosses the state of the folder with the result of the transfer. In each row what is started
// equals what stands at the target afterwards, and the backup is the old program only when it was
// replaced and no earlier backup was there.
TEST(UpdateSequence, OutcomeByStateBefore)
{
    using Content = std::optional<std::string>;
    const Content none;
    struct Case
    {
        const char* name;
        Before before;
        Transfer transfer;
        Content target;  // TargetPath after, none when it is not a file
        Content backup;  // BackupPath after
        Content started; // what was started, none when nothing was
        std::string record;
    };
    const std::string url = "http://127.0.0.1:1/dir/tienda.nueva.exe";
    // 52 is the size of kNew, so a change to that constant has to be followed here.
    const std::string updated = "updated tienda.exe from " + url + " (52 bytes, T s); not checked; ";
    const std::string getFailed = "update failed: cannot fetch " + url + "; not checked; ";
    const std::string empty = "update failed: nothing fetched from " + url + "; not checked; ";
    // The temporary file lies beside the target under a hidden name; Steady has put N for its
    // number. "File too large" is the system's own text for a write past the size limit.
    const std::string writeFailed =
        "update failed: cannot write ./.tienda.exe.new-N: File too large; not checked; ";
    // This refusal comes after the fetch: the folder rows also expect one request, and when the
    // GET fails too, the record gives the GET's error instead.
    const std::string folderRefused =
        "update failed: cannot replace tienda.exe: it is a folder; not checked; ";
    const std::string folderKept = "tienda.exe is a folder, left as it was; nothing started";
    const Case cases[] = {
        {"old, no backup, succeeds", Before::OldFile, Transfer::Succeeds, kNew, kOld, kNew,
         updated + "old program kept as tienda.bak; started tienda.exe"},
        {"old, no backup, GET fails", Before::OldFile, Transfer::GetFails, kOld, none, kOld,
         getFailed + "kept tienda.exe; started tienda.exe"},
        {"old, no backup, empty body", Before::OldFile, Transfer::EmptyBody, kOld, none, kOld,
         empty + "kept tienda.exe; started tienda.exe"},
        {"old, no backup, write fails", Before::OldFile, Transfer::WriteFails, kOld, none, kOld,
         writeFailed + "kept tienda.exe; started tienda.exe"},
        {"old and backup, succeeds", Before::OldFileAndBackup, Transfer::Succeeds, kNew, kEarlierBackup, kNew,
         updated + "earlier backup tienda.bak left as it was; started tienda.exe"},
        {"old and backup, GET fails", Before::OldFileAndBackup, Transfer::GetFails, kOld, kEarlierBackup,
         kOld, getFailed + "kept tienda.exe; started tienda.exe"},
        {"old and backup, write fails", Before::OldFileAndBackup, Transfer::WriteFails, kOld, kEarlierBackup,
         kOld, writeFailed + "kept tienda.exe; started tienda.exe"},
        {"no old file, succeeds", Before::NoOldFile, Transfer::Succeeds, kNew, none, kNew,
         updated + "there was no old program in {folder}; started tienda.exe"},
        {"no old file, GET fails", Before::NoOldFile, Transfer::GetFails, none, none, none,
         getFailed + "no tienda.exe in {folder}; nothing started"},
        {"no old file, empty body", Before::NoOldFile, Transfer::EmptyBody, none, none, none,
         empty + "no tienda.exe in {folder}; nothing started"},
        {"target is a folder, succeeds", Before::TargetIsFolder, Transfer::Succeeds, none, none, none,
         folderRefused + folderKept},
        {"target is a folder, GET fails", Before::TargetIsFolder, Transfer::GetFails, none, none, none,
         getFailed + folderKept},
        {"target links to a folder, succeeds", Before::TargetIsLinkToFolder, Transfer::Succeeds, none, none,
         none, folderRefused + folderKept},
        {"leftover of a killed run, succeeds", Before::LeftoverOfKilledRun, Transfer::Succeeds, kNew, kOld,
         kNew,
         updated + "old program kept as tienda.bak; started tienda.exe; removed 1 file left by "
                   "earlier runs"},
    };
    for (const Case& c : cases) {
        // Rows whose set-up this system cannot make are left out: Windows has no limit on file size to make
        // the write fail part-way, and Wine makes no link to a folder.
        if ((c.transfer == Transfer::WriteFails && !FileSizeLimit::Available) ||
            (c.before == Before::TargetIsLinkToFolder && !test::CanLinkFolders))
            continue;
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.before == Before::OldFile || c.before == Before::OldFileAndBackup ||
            c.before == Before::LeftoverOfKilledRun)
            WorkFolder::Write("tienda.exe", kOld, 0750);
        if (c.before == Before::OldFileAndBackup)
            WorkFolder::Write("tienda.bak", kEarlierBackup);
        if (c.before == Before::TargetIsFolder)
            std::filesystem::create_directory("tienda.exe");
        if (c.before == Before::TargetIsLinkToFolder) {
            std::filesystem::create_directory("elsewhere");
            // The link's text is the relative name "elsewhere", which the read_symlink check below
            // compares against.
            std::filesystem::create_directory_symlink("elsewhere", "tienda.exe");
        }
        // Nine bytes, just "#!/bin/sh", stand for a download cut short. The name follows the
        // pattern of the run's own temporary files, which is how the clean-up can find it.
        if (c.before == Before::LeftoverOfKilledRun)
            WorkFolder::Write(".tienda.exe.new-123456", kNew.substr(0, 9));
        f.client.body = c.transfer == Transfer::EmptyBody ? "" : kNew;
        f.client.getFails = c.transfer == Transfer::GetFails;
        {
            // The limit lives only in this block, so it is gone before the checks below. It is
            // optional because only the WriteFails rows want one.
            std::optional<FileSizeLimit> limit;
            // Half of 52 is 26 bytes: the new file breaks off part-way, while the 19 bytes of the
            // old one would still fit.
            if (c.transfer == Transfer::WriteFails)
                limit.emplace(kNew.size() / 2);
            // A run that finds no program file names the folder it looked in.
            std::string record = c.record;
            // The folder differs from run to run, so the rows carry a placeholder, 8 characters
            // long, that is filled in here in the form the record uses.
            if (const auto at = record.find("{folder}"); at != std::string::npos)
                record.replace(at, 8, Recorded(std::filesystem::current_path().string()));
            EXPECT_EQ(Steady(f.Run()), record);
        }

        EXPECT_EQ(WorkFolder::Read("tienda.exe"), c.target);
        EXPECT_EQ(WorkFolder::Read("tienda.bak"), c.backup);
        if (c.started) {
            // ASSERT rather than EXPECT, since contents[0] on the next line needs at least one
            // start.
            ASSERT_EQ(f.launcher.started, std::vector<std::string>{"tienda.exe"});
            EXPECT_EQ(f.launcher.contents[0], c.started);
        } else {
            EXPECT_TRUE(f.launcher.started.empty());
        }
        if (c.before == Before::TargetIsFolder || c.before == Before::TargetIsLinkToFolder) {
            // is_empty follows a link, so for the link row this also shows that nothing was
            // written into "elsewhere".
            EXPECT_TRUE(std::filesystem::is_empty("tienda.exe"));
        }
        if (c.before == Before::TargetIsLinkToFolder) {
            // The link itself must survive: a rename onto its name would have put a plain file
            // there.
            EXPECT_EQ(std::filesystem::read_symlink("tienda.exe"), "elsewhere");
        }
        // No temporary file is ever left behind.
        std::vector<std::string> names;
        // The names are added in alphabetical order, because the comparison with the listing
        // depends on order.
        if (c.before == Before::TargetIsLinkToFolder)
            names.push_back("elsewhere");
        if (c.backup)
            names.push_back("tienda.bak");
        if (c.target || c.before == Before::TargetIsFolder || c.before == Before::TargetIsLinkToFolder)
            names.push_back("tienda.exe");
        EXPECT_EQ(WorkFolder::Listing(), names);
        // Exactly one request in every row: a failed GET, as this client throws it, is not tried
        // again.
        EXPECT_EQ(f.client.requested, std::vector<std::string>{"http://127.0.0.1:1/dir/tienda.nueva.exe"});
        EXPECT_EQ(f.window.calls.back(), "Close");
    }
}

#ifndef _WIN32 // Windows files have no permission bits to carry over
// The mode of the old file is carried over exactly, whatever the umask. Only a program with no
// predecessor gets 0755 less the umask, for example 0750 under a umask of 027.
TEST(UpdateSequence, NewFileTakesThePermissionsOfTheOneItReplaces)
{
    struct Case
    {
        const char* name;
        std::optional<unsigned> oldMode;
        unsigned expected;
    };
    // umask can only be read by setting it, so a value is set for a moment and the old one put
    // back at once.
    const mode_t umaskNow = ::umask(022);
    ::umask(umaskNow);
    const Case cases[] = {
        {"replaces a 0750 file", 0750u, 0750u},
        {"replaces a 0700 file", 0700u, 0700u},
        {"no file before", std::nullopt, 0755u & ~static_cast<unsigned>(umaskNow)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.oldMode)
            WorkFolder::Write("tienda.exe", kOld, *c.oldMode);
        f.client.body = kNew;
        f.Run();
        // The word struct is needed, as stat also names the function called below.
        struct stat info
        {
        };
        ASSERT_EQ(::stat("tienda.exe", &info), 0);
        // The mask drops the file type bits from st_mode and keeps the permissions with the
        // set-user, set-group and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, c.expected);
    }
}

#endif

// The whole list is compared, so an extra call fails the test too. ScriptedClient raises no
// events, so no line, button or pointer call may appear.
TEST(UpdateSequence, PreparesTheDisplayFirstAndClosesLast)
{
    Fixture f;
    f.client.body = kNew;
    f.Run();
    const std::vector<std::string> expected = {
        "DisableStartTimer", "SetBarMax 100", "SetBarPosition 0", "ShowDownloadLine", "ShowBar",
        "ShowUpdateCaption", "Close",
    };
    EXPECT_EQ(f.window.calls, expected);
}

// A failure before the fetch must not cost the user the program already there: the window is told,
// nothing is requested, and the old file is started with no backup made.
TEST(UpdateSequence, FailedSetUpIsToldAndTheOldProgramStillStarts)
{
    Fixture f;
    WorkFolder::Write("tienda.exe", kOld, 0755);
    f.client.body = kNew;
    f.client.settingsFail = true;
    EXPECT_EQ(f.Run(),
              "update failed: cannot apply the client settings; kept tienda.exe; started tienda.exe");

    EXPECT_TRUE(f.client.requested.empty());
    // Guards the index below: with fewer than two calls the unsigned subtraction would wrap round
    // to a huge number.
    ASSERT_GE(f.window.calls.size(), 2u);
    EXPECT_EQ(f.window.calls[f.window.calls.size() - 2], "ShowSetUpFailure");
    EXPECT_EQ(f.window.calls.back(), "Close");
    EXPECT_EQ(f.launcher.contents, std::vector<std::optional<std::string>>{kOld});
    EXPECT_EQ(WorkFolder::Listing(), std::vector<std::string>{"tienda.exe"});
}

// Here the remote name and the local one are the same, "bin/tienda.exe". The folder part is kept
// for the target, the backup and the start alike.
TEST(UpdateSequence, WorksInFolderPartsOfTheName)
{
    Fixture f;
    f.settings.RemoteName = "bin/tienda.exe";
    std::filesystem::create_directory("bin");
    WorkFolder::Write("bin/tienda.exe", kOld, 0755);
    f.client.body = kNew;
    f.Run();

    EXPECT_EQ(WorkFolder::Read("bin/tienda.exe"), kNew);
    EXPECT_EQ(WorkFolder::Read("bin/tienda.bak"), kOld);
    EXPECT_EQ(f.launcher.started, std::vector<std::string>{"bin/tienda.exe"});
}

// An absolute stem would put the program anywhere on the machine: nothing is fetched, written or started.
TEST(UpdateSequence, RefusesNamesOutsideTheWorkingFolder)
{
    // Made before the Fixture, so the old program written below lands in this folder. The Fixture
    // then moves the run to a folder of its own, which is the one that Listing must find empty.
    WorkFolder outside;
    const std::string elsewhere = outside.Path();
    WorkFolder::Write("tienda.exe", kOld, 0755);
    Fixture f;
    f.settings.RemoteName = elsewhere + "/tienda.2.exe";
    f.client.body = kNew;

    // Only the folder part goes through Recorded, because the rest holds no backslash.
    EXPECT_EQ(f.Run(),
              "refused: the program file " + Recorded(elsewhere) +
                  "/tienda.exe lies outside the working folder; nothing fetched, written or started");
    EXPECT_TRUE(f.client.requested.empty());
    EXPECT_TRUE(f.launcher.started.empty());
    EXPECT_TRUE(WorkFolder::Listing().empty());
    EXPECT_EQ(WorkFolder::Read(elsewhere + "/tienda.exe"), kOld);
    EXPECT_EQ(WorkFolder::Read(elsewhere + "/tienda.bak"), std::nullopt);
    EXPECT_EQ(f.window.calls.back(), "Close");
}

// A stem that names no file would make the program a hidden ".exe" that no caller means, fetched from
// whatever the server answers for the name (a folder's listing): refused before the GET.
TEST(UpdateSequence, RefusesAStemThatNamesNoFile)
{
    // Four ways to have no stem: no name at all, no "." to end it, a "." as the first character,
    // and a "." straight after the folder part.
    const struct
    {
        const char* remoteName;
        const char* record;
    } cases[] = {
        {"", "refused: no REMOTE_NAME was given, so no program file is named"},
        {"tienda",
         "refused: REMOTE_NAME \"tienda\" names no program file (the file is named by REMOTE_NAME up to "
         "its first \".\")"},
        {".tienda.exe", "refused: REMOTE_NAME \".tienda.exe\" names no program file (the file is named by "
                        "REMOTE_NAME up to its first \".\")"},
        {"v2/.tienda.exe",
         "refused: REMOTE_NAME \"v2/.tienda.exe\" names no program file (the file is named by "
         "REMOTE_NAME up to its first \".\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remoteName);
        Fixture f;
        WorkFolder::Write("tienda.exe", kOld, 0755);
        f.settings.RemoteName = c.remoteName;
        f.client.body = kNew;

        EXPECT_EQ(f.Run(), std::string(c.record) + "; nothing fetched, written or started");
        EXPECT_TRUE(f.client.requested.empty());
        EXPECT_TRUE(f.launcher.started.empty());
        // Compares names and contents at once: the old program is untouched and nothing has been
        // added beside it.
        EXPECT_EQ(WorkFolder::Files(), (std::map<std::string, std::string>{{"tienda.exe", kOld}}));
        EXPECT_EQ(f.window.calls.back(), "Close");
    }
}

} // namespace
} // namespace morvel
