// Who updates a program in a folder this user cannot write: the decision from the facts, and whole runs
// on real folders through a stand-in for the system's administrator rights, on every system.
#include "tests/support/WorkFolder.h"
#include "tests/update/QuietRun.h"

#include "platform/AdministratorRights.h"
#include "platform/Sha256Hash.h"
#include "platform/SystemServices.h"
#include "update/ElevationDecision.h"
#include "update/ProgramFetcher.h"
#include "update/UpdateSequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <system_error>

namespace morvel {
namespace {

using test::WorkFolder;

TEST(ElevationDecision, OnlyAnUnelevatedRunDeniedTheFolderAsksAndOnlyForACheckedDownload)
{
    struct Row
    {
        ElevationFacts facts;
        Elevation want;
    };
    const Row rows[] = {
        // MayReplace, Elevated, Checked, AdministratorCopy
        {{true, false, false, false}, Elevation::UpdateHere},
        {{true, false, true, false}, Elevation::UpdateHere},
        {{true, true, true, false}, Elevation::UpdateHere},
        {{false, true, false, false}, Elevation::UpdateHere}, // an administrator's run fails as it always did
        {{false, true, true, false}, Elevation::UpdateHere},
        {{false, false, true, false}, Elevation::AskAdministratorCopy},
        {{false, false, false, false}, Elevation::RefuseUnchecked},
        // A copy whose rights still fall short does not ask for another.
        {{false, false, true, true}, Elevation::UpdateHere},
        {{false, false, false, true}, Elevation::UpdateHere},
    };
    for (const Row& row : rows) {
        const ElevationFacts& f = row.facts;
        EXPECT_EQ(DecideElevation(f), row.want)
            << "may replace " << f.MayReplace << ", elevated " << f.Elevated << ", checked " << f.Checked
            << ", copy " << f.AdministratorCopy;
    }
}

const std::string kOld = "old program\n";
const std::string kNew = "new program, longer than the old\n";

std::string PinOf(const std::string& bytes)
{
    Sha256Hash hash;
    hash.Add(bytes.data(), bytes.size());
    std::string pin = "sha256:";
    for (const unsigned char byte : hash.Digest()) {
        static constexpr char kHex[] = "0123456789abcdef";
        pin += kHex[byte >> 4];
        pin += kHex[byte & 0xF];
    }
    return pin;
}

// Serves the new program and counts the requests.
struct ServingClient final : ProgramFetcher
{
    int requests = 0;
    void ApplyRunTimeSettings() override {}
    void Get(const std::string&, OutputStream& content, std::string&, const FetchTry&) override
    {
        ++requests;
        content.Write(kNew.data(), kNew.size());
    }
};

// The system's rights as a test sets them; the copy it is asked for does what copy says.
struct StandInRights final : AdministratorRights
{
    bool mayReplace = true;
    bool elevated = false;
    std::function<AdministratorCopy()> copy = [] { return AdministratorCopy{}; };
    std::vector<std::vector<std::string>> copies; // the arguments of each copy asked for
    std::vector<std::string> entered;
    std::vector<std::pair<std::string, std::string>> told; // record file, record

    bool MayReplace(const std::string&) override { return mayReplace; }
    bool Elevated() override { return elevated; }
    AdministratorCopy RunCopy(const std::vector<std::string>& arguments) override
    {
        copies.push_back(arguments);
        return copy();
    }
    void EnterFolder(const std::string& folder) override { entered.push_back(folder); }
    void WriteRecordFor(const std::string& file, const std::string& record) override
    {
        told.emplace_back(file, record);
    }
};

struct ElevationRun
{
    WorkFolder folder;
    test::SilentWindow window;
    ServingClient client;
    std::unique_ptr<FileSystem> files = MakeSystemServices().Files;
    test::StartedContents launcher;
    test::InstantPacing pacing;
    StandInRights rights;

    std::string Run(const std::vector<std::string>& arguments)
    {
        std::vector<const char*> argv{"MorvelT_actual"};
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        const LaunchSettings settings =
            LaunchSettings::FromArguments(static_cast<int>(argv.size()), argv.data());
        return RunUpdateSequence({settings, window, client, *files, launcher, pacing, &rights}).Line();
    }
};

TEST(ElevationRun, TheRunStartsWhatTheCopyLeftOrTheOldProgramWhenNoCopyUpdated)
{
    const std::string url = "http://127.0.0.1:1/dir";
    const std::string pin = PinOf(kNew);
    struct Row
    {
        const char* name;
        bool mayReplace, elevated, pinned;
        std::function<AdministratorCopy()> copy;
        bool copyAsked;
        int requests; // of this run
        std::string started;
        std::string record;
    };
    const auto copyUpdates = [] {
        WorkFolder::Write("tienda.exe", kNew);
        return AdministratorCopy{false, 0, "updated tienda.exe (the copy's words)"};
    };
    const Row rows[] = {
        {"writable", true, false, false, nullptr, false, 1, kNew, "updated tienda.exe from "},
        {"denied, elevated", false, true, true, nullptr, false, 1, kNew, "updated tienda.exe from "},
        {"denied, checked: the copy updates", false, false, true, copyUpdates, true, 0, kNew,
         "with administrator rights: updated tienda.exe (the copy's words); started tienda.exe"},
        {"denied, unchecked: nothing asked", false, false, false, nullptr, false, 0, kOld,
         "update failed: " + std::string(kUncheckedForAllUsers) +
             "; not checked; kept tienda.exe; started tienda.exe"},
        {"declined", false, false, true,
         [] {
             return AdministratorCopy{true, 0, std::nullopt};
         },
         true, 0, kOld,
         "update failed: the user declined to give administrator rights for the update; kept tienda.exe; "
         "started tienda.exe"},
        {"the copy wrote no record", false, false, true,
         [] {
             return AdministratorCopy{false, 3, std::nullopt};
         },
         true, 0, kOld,
         "update failed: the copy with administrator rights ended with status 3 and wrote no record; kept "
         "tienda.exe; started tienda.exe"},
        {"the copy could not start", false, false, true,
         []() -> AdministratorCopy {
             throw std::system_error(std::make_error_code(std::errc::not_enough_memory),
                                     "cannot start a copy");
         },
         true, 0, kOld, "update failed: cannot start a copy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ElevationRun run;
        WorkFolder::Write("tienda.exe", kOld);
        run.rights.mayReplace = row.mayReplace;
        run.rights.elevated = row.elevated;
        if (row.copy)
            run.rights.copy = row.copy;
        std::vector<std::string> arguments{url, "tienda.2.exe"};
        if (row.pinned)
            arguments.push_back(pin);
        const std::string record = run.Run(arguments);

        EXPECT_EQ(record.substr(0, row.record.size()), row.record) << record;
        EXPECT_EQ(run.client.requests, row.requests);
        EXPECT_EQ(run.launcher.started, std::vector<std::optional<std::string>>{row.started});
        EXPECT_EQ(run.rights.copies, row.copyAsked ? std::vector<std::vector<std::string>>{arguments}
                                                   : std::vector<std::vector<std::string>>{});
        EXPECT_TRUE(run.rights.told.empty());
    }
}

TEST(ElevationRun, TheCopyWorksInTheAskingFolderStartsNothingAndTellsItsRecord)
{
    ElevationRun run;
    WorkFolder::Write("tienda.exe", kOld);
    // The rights a copy reports play no part: it never asks for another.
    run.rights.mayReplace = false;
    const std::string record = run.Run({kAdministratorCopyOption, "record.txt", run.folder.Path(),
                                        "http://127.0.0.1:1/dir", "tienda.2.exe", PinOf(kNew)});

    EXPECT_EQ(run.rights.entered, std::vector<std::string>{run.folder.Path()});
    EXPECT_TRUE(run.rights.copies.empty());
    EXPECT_EQ(run.client.requests, 1);
    EXPECT_EQ(WorkFolder::Read("tienda.exe"), kNew);
    EXPECT_EQ(WorkFolder::Read("tienda.bak"), kOld);
    EXPECT_TRUE(run.launcher.started.empty());
    ASSERT_EQ(run.rights.told.size(), 1u);
    EXPECT_EQ(run.rights.told[0].first, "record.txt");
    const std::string& told = run.rights.told[0].second;
    EXPECT_EQ(told.rfind("updated tienda.exe from http://127.0.0.1:1/dir/tienda.2.exe (", 0), 0u) << told;
    EXPECT_TRUE(told.ends_with("; old program kept as tienda.bak")) << told;
    EXPECT_EQ(record, told + "; nothing started");
}

} // namespace
} // namespace morvel
