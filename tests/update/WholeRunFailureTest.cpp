#include "tests/support/FailingFileSystem.h"
#include "tests/support/WorkFolder.h"
#include "tests/update/QuietRun.h"

#include "download/HttpError.h"
#include "download/HttpLimits.h"
#include "download/ResponseHead.h"
#include "platform/Sha256Hash.h"
#include "platform/SystemServices.h"
#include "update/IncomingProgram.h"
#include "update/ProgramFetcher.h"
#include "update/UpdateSequence.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/win32/WaitingFileSystem.h"
#include "platform/win32/WaitingProcessLauncher.h"
#endif

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvel {
namespace {

using test::Operation;
using test::WorkFolder;

// Hands the body to the stream one receive block at a time, as the client does with a body that arrives
// in several.
struct BlockwiseClient final : ProgramFetcher
{
    std::string body;

    void ApplyRunTimeSettings() override {}
    void Get(const std::string&, OutputStream& content, std::string&, const FetchTry&) override
    {
        for (std::size_t at = 0; at < body.size(); at += kReceiveBlockSize)
            content.Write(body.data() + at, std::min(kReceiveBlockSize, body.size() - at));
    }
};

const std::string kOld = "#!/bin/sh\necho old\n";
const std::string kEarlierBackup = "#!/bin/sh\necho earlier\n";
const std::string kLeftover = ".tienda.exe.new-123456";

// Three whole receive blocks and part of a fourth, no two alike.
const std::string kNew = [] {
    std::string body = "#!/bin/sh\necho new\n";
    for (std::size_t i = 0; body.size() < 3 * kReceiveBlockSize + 1000; ++i)
        body += "# line " + std::to_string(i) + "\n";
    return body;
}();

// What a file holds, in words short enough for a failure message.
std::string Held(const std::optional<std::string>& content)
{
    if (!content)
        return "nothing";
    if (content == kNew)
        return "the new program";
    if (content == kOld)
        return "the old program";
    if (content == kEarlierBackup)
        return "the earlier backup";
    return std::to_string(content->size()) + " other bytes";
}

// Runs the whole update once for each operation of the run that can fail, failing that one alone (the
// clean-up of leftovers, the temporary file's creation, each write of the body, the flush, the link,
// the renames, the start of the program), until a run with nothing failed. Whatever fails: the program
// file is whole, the old one or the new one; the backup follows the rules (the old program once the new
// one is in place, an earlier backup never touched); no temporary file of the run is left; and what was
// started is what stands at the program file, or nothing when there is none.
TEST(UpdateSequence, AnySingleFailureLeavesAWholeProgramAndStartsWhatStands)
{
    struct State
    {
        const char* name;
        bool old;
        bool backup;
        bool leftover; // of a killed run
    };
    const State states[] = {
        {"old program, no backup", true, false, false},
        {"old program and a backup", true, true, false},
        {"no old program", false, false, false},
        {"old program and a leftover of a killed run", true, false, true},
    };
    for (const State& state : states) {
        for (int failing = 1;; ++failing) {
            SCOPED_TRACE(std::string(state.name) + ", operation " + std::to_string(failing) + " fails");
            WorkFolder folder;
            if (state.old)
                WorkFolder::Write("tienda.exe", kOld, 0755);
            if (state.backup)
                WorkFolder::Write("tienda.bak", kEarlierBackup);
            if (state.leftover)
                WorkFolder::Write(kLeftover, kNew.substr(0, 100));

            const LaunchSettings settings{"http://127.0.0.1:1/dir", "tienda.nueva.exe"};
            test::SilentWindow window;
            BlockwiseClient client;
            client.body = kNew;
            const std::unique_ptr<FileSystem> real = MakeSystemServices().Files;
            test::FailurePlan plan;
            plan.FailNth(failing);
            test::FailingFileSystem files(*real, plan);
            test::StartedContents launcher;
            launcher.failures = &plan;
            test::InstantPacing pacing;
            const RunRecord record = RunUpdateSequence({settings, window, client, files, launcher, pacing});

            const auto failed = plan.NthFailure();
            SCOPED_TRACE(failed ? failed->Words : std::string("none failed"));
            const auto target = WorkFolder::Read("tienda.exe");
            const bool updated = target == kNew;
            if (!updated) {
                EXPECT_EQ(Held(target), state.old ? "the old program" : "nothing");
            }
            EXPECT_EQ(record.Outcome == RunRecord::Result::Updated, updated);

            const auto backup = state.backup           ? std::optional(kEarlierBackup)
                                : state.old && updated ? std::optional(kOld)
                                                       : std::nullopt;
            EXPECT_EQ(Held(WorkFolder::Read("tienda.bak")), Held(backup));

            std::vector<std::string> started;
            for (const auto& content : launcher.started)
                started.push_back(Held(content));
            const bool startFailed = failed && failed->Kind == Operation::StartProgram;
            if (target && !startFailed) {
                EXPECT_EQ(started, std::vector<std::string>{Held(target)});
                EXPECT_EQ(record.Started, RunRecord::Start::Started);
            } else {
                EXPECT_TRUE(started.empty());
                EXPECT_EQ(record.Started,
                          startFailed ? RunRecord::Start::CouldNotStart : RunRecord::Start::Nothing);
            }

            // Only a leftover whose clean-up failed may stay beside the two.
            std::vector<std::string> names;
            if (state.leftover && failed && failed->Kind == Operation::RemoveLeftovers)
                names.push_back(kLeftover);
            if (backup)
                names.push_back("tienda.bak");
            if (target)
                names.push_back("tienda.exe");
            EXPECT_EQ(WorkFolder::Listing(), names);

            if (!failed) {
                EXPECT_TRUE(updated);
                break;
            }
        }
    }
}

std::string HexSha256(const std::string& data)
{
    Sha256Hash hash;
    hash.Add(data.data(), data.size());
    std::string hex;
    for (const unsigned char byte : hash.Digest()) {
        hex += "0123456789abcdef"[byte >> 4];
        hex += "0123456789abcdef"[byte & 15];
    }
    return hex;
}

// A server that names its file by a strong ETag and sends the rest of it when asked, in pieces of 4 MiB;
// each try breaks off with a reset once breakAt bytes of the file are in, when given.
struct ResumingServer final : ProgramFetcher
{
    static constexpr std::size_t kPiece = 4 * 1024 * 1024;
    std::string body;
    std::optional<std::size_t> breakAt;
    std::vector<std::int64_t> askedFrom;

    void ApplyRunTimeSettings() override {}
    void Get(const std::string&, OutputStream& content, std::string&, const FetchTry& request) override
    {
        askedFrom.push_back(request.From);
        const std::string total = std::to_string(body.size());
        std::size_t from = 0;
        ResponseHead head{"HTTP/1.1 200 OK", 200, {{"Content-Length", total}, {"ETag", "\"v1\""}}};
        if (request.From > 0 && request.IfRange == "\"v1\"") {
            from = static_cast<std::size_t>(request.From);
            head = {"HTTP/1.1 206 Partial Content",
                    206,
                    {{"Content-Range",
                      "bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" + total},
                     {"Content-Length", std::to_string(body.size() - from)},
                     {"ETag", "\"v1\""}}};
        }
        if (request.OnHead)
            request.OnHead(head);
        for (std::size_t at = from; at < body.size(); at += kPiece) {
            if (breakAt && at >= *breakAt)
                throw ConnectionResetError("cannot read from the server: reset");
            content.Write(body.data() + at, std::min(kPiece, body.size() - at));
        }
    }
};

// A run whose tries all break off keeps the part it fetched for the next; that next run is made to fail
// at each of its operations in turn, the new ones of a resumed download among them (reading the
// description, resuming the kept file, reading it back for the pin, each checkpoint and its
// description). Whatever fails, the program file is whole, the old program or the new one, never a mix;
// and a third run, with nothing failing, always ends with the whole new program in place.
TEST(UpdateSequence, AnySingleFailureOfAResumedRunLeavesAWholeProgram)
{
    std::string file = "#!/bin/sh\necho new\n";
    file.resize(IncomingProgram::kCheckpointBytes + 3 * ResumingServer::kPiece, '#');
    for (std::size_t i = 0; i < file.size(); i += 4096)
        file[i] = static_cast<char>('a' + i / 4096 % 26);
    const std::string pin = "sha256:" + HexSha256(file);
    const std::string stranger = "#!/bin/sh\necho something else\n";
    for (int failing = 1;; ++failing) {
        SCOPED_TRACE("operation " + std::to_string(failing) + " fails");
        WorkFolder folder;
        WorkFolder::Write("tienda.exe", kOld, 0755);
        const LaunchSettings settings{"http://127.0.0.1:1/dir", "tienda.nueva.exe", pin};
        test::SilentWindow window;
        test::InstantPacing pacing;
        const std::unique_ptr<FileSystem> real = MakeSystemServices().Files;
        test::StartedContents launcher;
        {
            ResumingServer breaking;
            breaking.body = file;
            breaking.breakAt = IncomingProgram::kCheckpointBytes + ResumingServer::kPiece;
            const RunRecord first = RunUpdateSequence({settings, window, breaking, *real, launcher, pacing});
            ASSERT_EQ(first.Outcome, RunRecord::Result::Failed) << first.Line();
        }

        ResumingServer server;
        server.body = file;
        test::FailurePlan plan;
        plan.FailNth(failing);
        test::FailingFileSystem files(*real, plan);
        const RunRecord second = RunUpdateSequence({settings, window, server, files, launcher, pacing});
        const auto failed = plan.NthFailure();
        SCOPED_TRACE(failed ? failed->Words : std::string("none failed"));
        const auto target = WorkFolder::Read("tienda.exe");
        EXPECT_TRUE(target == kOld || target == file) << second.Line();
        EXPECT_EQ(second.Outcome == RunRecord::Result::Updated, target == file);
        if (!failed) {
            EXPECT_EQ(second.Outcome, RunRecord::Result::Updated) << second.Line();
            EXPECT_EQ(second.ResumedAt, static_cast<std::int64_t>(*server.askedFrom.begin()));
            EXPECT_GT(second.ResumedAt, 0);
            break;
        }

        ResumingServer last;
        last.body = file;
        const RunRecord third = RunUpdateSequence({settings, window, last, *real, launcher, pacing});
        EXPECT_TRUE(WorkFolder::Read("tienda.exe") == file) << third.Line();
        const std::vector<std::string> left = {"tienda.bak", "tienda.exe"};
        EXPECT_EQ(WorkFolder::Listing(), left);
    }
}

// A run whose tries all break off keeps its partial download for a later run only when the download is
// checked whole: a later run then goes on from it, and an unchecked run neither goes on with one nor
// leaves one, since a file replaced on the server under the same validator would be joined to the old
// bytes days later. Within the run, the unchecked download still goes on where each try broke off.
TEST(UpdateSequence, OnlyADownloadCheckedWholeIsGoneOnWithInALaterRun)
{
    std::string file = "#!/bin/sh\necho new\n";
    file.resize(IncomingProgram::kCheckpointBytes + 3 * ResumingServer::kPiece, '#');
    const std::string pin = "sha256:" + HexSha256(file);
    struct Case
    {
        const char* name;
        std::string first;  // the check of the run that breaks off
        std::string second; // the check of the run after it
        bool resumed;       // the second run asks for the rest alone
        std::vector<std::string> leftAfterFirst;
        const char* removedBySecond; // the record's words for the files the second run removed
    };
    const std::vector<std::string> partial = {".tienda.exe.new-partial", "tienda.exe"};
    const std::vector<std::string> nothing = {"tienda.exe"};
    const Case cases[] = {
        {"pinned, then pinned", pin, pin, true, partial, ""},
        {"unchecked, then unchecked", "", "", false, nothing, ""},
        {"unchecked, then pinned", "", pin, false, nothing, ""},
        // The description and its partial file go, two files.
        {"pinned, then unchecked", pin, "", false, partial, "; removed 2 files left by earlier runs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        WorkFolder::Write("tienda.exe", kOld, 0755);
        test::SilentWindow window;
        test::InstantPacing pacing;
        const std::unique_ptr<FileSystem> files = MakeSystemServices().Files;
        test::StartedContents launcher;
        ResumingServer breaking;
        breaking.body = file;
        breaking.breakAt = IncomingProgram::kCheckpointBytes + ResumingServer::kPiece;
        const RunRecord first = RunUpdateSequence({{"http://127.0.0.1:1/dir", "tienda.nueva.exe", c.first},
                                                   window,
                                                   breaking,
                                                   *files,
                                                   launcher,
                                                   pacing});
        ASSERT_EQ(first.Outcome, RunRecord::Result::Failed) << first.Line();
        // Each try after the first went on where the one before it broke off.
        ASSERT_GE(breaking.askedFrom.size(), 2u);
        EXPECT_GT(breaking.askedFrom[1], 0);
        std::vector<std::string> left = WorkFolder::Listing();
        // The partial file's name has a number of its own.
        std::erase_if(left, [](const std::string& name) {
            return name.starts_with(".tienda.exe.new-") && name != ".tienda.exe.new-partial";
        });
        EXPECT_EQ(left, c.leftAfterFirst);

        ResumingServer server;
        server.body = file;
        const RunRecord second = RunUpdateSequence({{"http://127.0.0.1:1/dir", "tienda.nueva.exe", c.second},
                                                    window,
                                                    server,
                                                    *files,
                                                    launcher,
                                                    pacing});
        EXPECT_EQ(second.Outcome, RunRecord::Result::Updated) << second.Line();
        ASSERT_EQ(server.askedFrom.size(), 1u);
        EXPECT_EQ(server.askedFrom[0] > 0, c.resumed) << second.Line();
        EXPECT_TRUE(second.Line().ends_with(std::string("started tienda.exe") + c.removedBySecond))
            << second.Line();
        EXPECT_TRUE(WorkFolder::Read("tienda.exe") == file);
        EXPECT_EQ(WorkFolder::Listing(), (std::vector<std::string>{"tienda.bak", "tienda.exe"}));
    }
}

#ifdef _WIN32
// A clock that moves only while it is waited on.
struct WaitedClock final : win32::HoldClock
{
    std::chrono::steady_clock::time_point now;
    std::chrono::steady_clock::time_point Now() override { return now; }
    void Sleep(std::chrono::milliseconds wait) override { now += wait; }
};

// Each operation of the run in turn answers three times that another program holds its file, then is
// done; a kind a held file cannot stop is done at once. The waiting layers of the system's own services,
// over the failing front and the fake launcher, wait it out: the run updates as though nothing had
// happened, its record naming the one step that waited 0.35 s (50 + 100 + 200 ms), or none.
TEST(UpdateSequence, AnyStepHeldAMomentWaitsAndTheRunGoesOn)
{
    for (int holding = 1;; ++holding) {
        SCOPED_TRACE("operation " + std::to_string(holding) + " held");
        test::FailurePlan plan;
        plan.HoldNth(holding, 3);
        WaitedClock clock;
        WorkFolder folder;
        WorkFolder::Write("tienda.exe", kOld, 0755);
        const LaunchSettings settings{"http://127.0.0.1:1/dir", "tienda.nueva.exe"};
        test::SilentWindow window;
        BlockwiseClient client;
        client.body = kNew;
        const std::unique_ptr<FileSystem> real = MakeSystemServices().Files;
        test::FailingFileSystem failing(*real, plan);
        win32::WaitingFileSystem files(failing, clock);
        test::StartedContents started;
        started.failures = &plan;
        win32::WaitingProcessLauncher launcher(started, clock);
        test::InstantPacing pacing;
        const RunRecord record = RunUpdateSequence({settings, window, client, files, launcher, pacing});
        if (static_cast<int>(plan.Counted().size()) < holding)
            break;

        const auto& held = plan.NthHeld();
        SCOPED_TRACE(held ? held->Words : std::string("not one a held file stops"));
        EXPECT_EQ(record.Outcome, RunRecord::Result::Updated) << record.Line();
        EXPECT_EQ(Held(WorkFolder::Read("tienda.exe")), "the new program");
        EXPECT_EQ(Held(WorkFolder::Read("tienda.bak")), "the old program");
        ASSERT_EQ(started.started.size(), 1u);
        EXPECT_EQ(Held(started.started[0]), "the new program");
        EXPECT_EQ(WorkFolder::Listing(), (std::vector<std::string>{"tienda.bak", "tienda.exe"}));
        if (held) {
            ASSERT_EQ(record.Held.size(), 1u) << record.Line();
            EXPECT_EQ(record.Held[0].Waited, std::chrono::milliseconds(350));
            EXPECT_NE(record.Line().find("; waited 0.3 s for "), std::string::npos) << record.Line();
        } else {
            EXPECT_TRUE(record.Held.empty()) << record.Line();
        }
    }
}
#endif

} // namespace
} // namespace morvel
