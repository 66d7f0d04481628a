// Who updates a program in a folder this user cannot write: the decision from the facts, who may change
// the installer's release key, the messages between a run and its copy, and whole runs on real folders
// through a stand-in for the system's administrator rights, on every system.
#include "tests/support/WorkFolder.h"
#include "tests/update/QuietRun.h"

#include "platform/AdministratorRights.h"
#include "platform/CopyHandover.h"
#include "platform/Environment.h"
#include "platform/ObjectSecurity.h"
#include "platform/Sha256Hash.h"
#include "platform/SystemServices.h"
#include "update/ElevationDecision.h"
#include "update/InstallerKey.h"
#include "update/ProgramFetcher.h"
#include "update/UpdateSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace morvel {
namespace {

using test::WorkFolder;

// MayReplace, Elevated and AdministratorCopy each lead to UpdateHere on their own, with all other
// facts false. Only when all three are false do the last two facts count, and the folder comes
// before the key: with both missing the answer is RefuseOutsideOwnFolder, not RefuseWithoutKey.
TEST(ElevationDecision, OnlyAnUnelevatedRunDeniedTheFolderAsksAndOnlyBesideItsOwnFileWithTheInstallersKey)
{
    struct Row
    {
        // Filled by position, so a row depends on the order of the members of ElevationFacts; the
        // five values are flags and a swapped pair would still compile.
        ElevationFacts facts;
        Elevation want;
    };
    const Row rows[] = {
        // MayReplace, Elevated, AdministratorCopy, InOwnFolder, KeyTrusted
        {{true, false, false, false, false}, Elevation::UpdateHere},
        {{true, false, false, true, true}, Elevation::UpdateHere},
        {{false, true, false, false, false}, Elevation::UpdateHere}, // an administrator's run fails as ever
        {{false, false, false, true, true}, Elevation::AskAdministratorCopy},
        {{false, false, false, false, true}, Elevation::RefuseOutsideOwnFolder},
        {{false, false, false, true, false}, Elevation::RefuseWithoutKey},
        {{false, false, false, false, false}, Elevation::RefuseOutsideOwnFolder},
        // A copy whose rights still fall short does not ask for another.
        {{false, false, true, true, true}, Elevation::UpdateHere},
        {{false, false, true, false, false}, Elevation::UpdateHere},
    };
    for (const Row& row : rows) {
        const ElevationFacts& f = row.facts;
        // The rows have no names, so the message spells out the facts to tell which one failed.
        EXPECT_EQ(DecideElevation(f), row.want)
            << "may replace " << f.MayReplace << ", elevated " << f.Elevated << ", copy "
            << f.AdministratorCopy << ", in own folder " << f.InOwnFolder << ", key trusted " << f.KeyTrusted;
    }
}

constexpr char kAdministrators[] = "S-1-5-32-544";
constexpr char kSystem[] = "S-1-5-18";
constexpr char kInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr char kUsers[] = "S-1-5-32-545";
constexpr char kSomeUser[] = "S-1-5-21-1-2-3-1001";
// The two masks differ in what the table below calls a change. 0x1200A9 is made of 0x100000,
// 0x20000, 0x80, 0x20, 0x08 and 0x01, none of which is refused there; 0x1F01FF also holds 0x0002,
// 0x0004, 0x0040, 0x10000, 0x40000 and 0x80000, each refused for a user.
constexpr std::uint32_t kFullAccess = 0x1F01FF, kReadExecute = 0x1200A9;

// The security of a folder under Program Files as an installer leaves it.
ObjectSecurity AsInstalled(ObjectSecurity::Kind kind = ObjectSecurity::Kind::PlainFile)
{
    // In order: the kind, the owner, whether there is an access list, and its entries. An entry is
    // allow or deny, the account, the mask, and whether it is only passed on to what is made
    // inside. That last flag matters for S-1-3-0: its mask 0x10000000 is refused below when it
    // applies to the object itself.
    return {kind,
            kAdministrators,
            true,
            {{true, kInstaller, kFullAccess},
             {true, kSystem, kFullAccess},
             {true, kAdministrators, kFullAccess},
             {true, kUsers, kReadExecute},
             {true, "S-1-3-0", 0x10000000, true}}}; // CREATOR OWNER, for what is made in it
}

// Every row takes the installed state, makes one edit and expects either no objection or one exact
// reason. The edits cover the three things that decide: the owner, the presence of an access list,
// and the entries that allow a change to an account outside the three trusted ones.
TEST(ObjectSecurity, OnlyTheAdministratorsTheSystemAndTheInstallerMayChangeWhatACopyTrusts)
{
    struct Row
    {
        const char* name;
        std::function<void(ObjectSecurity&)> edit;
        // Nothing when no other account may change the object; otherwise the whole text, compared
        // for equality and not just searched.
        std::optional<std::string> want;
    };
    // Builds an edit that adds one allowing entry. The returned function holds its own copies of
    // sid and mask, because it runs in the loop, long after this call has ended.
    const auto grant = [](std::string sid, std::uint32_t mask) {
        return [sid, mask](ObjectSecurity& s) { s.Entries.push_back({true, sid, mask}); };
    };
    const Row rows[] = {
        {"as installed", [](ObjectSecurity&) {}, std::nullopt},
        {"owned by the system", [](ObjectSecurity& s) { s.Owner = kSystem; }, std::nullopt},
        {"owned by the installer service", [](ObjectSecurity& s) { s.Owner = kInstaller; }, std::nullopt},
        {"a user's denial",
         [](ObjectSecurity& s) {
             // The false makes this a denial. It names every right in the mask but gives none, so
             // a check that looked at the mask alone would wrongly object.
             s.Entries.push_back({false, kSomeUser, kFullAccess});
         },
         std::nullopt},
        {"a user may read", grant(kSomeUser, kReadExecute), std::nullopt},
        {"owned by a user", [](ObjectSecurity& s) { s.Owner = kSomeUser; },
         "its owner S-1-5-21-1-2-3-1001 is not an administrator"},
        {"no owner read", [](ObjectSecurity& s) { s.Owner.clear(); },
         "its owner (unknown) is not an administrator"},
        {"no access list", [](ObjectSecurity& s) { s.HasAccessList = false; },
         "it has no access list, which lets everybody change it"},
        {"users may write", grant(kUsers, 0x0002), "S-1-5-32-545 may change it"},
        {"a user may append", grant(kSomeUser, 0x0004), "S-1-5-21-1-2-3-1001 may change it"},
        {"a user may delete what it holds", grant(kSomeUser, 0x0040), "S-1-5-21-1-2-3-1001 may change it"},
        {"a user may delete it", grant(kSomeUser, 0x00010000), "S-1-5-21-1-2-3-1001 may change it"},
        {"a user may rewrite its access list", grant(kSomeUser, 0x00040000),
         "S-1-5-21-1-2-3-1001 may change it"},
        {"a user may take it over", grant(kSomeUser, 0x00080000), "S-1-5-21-1-2-3-1001 may change it"},
        {"everybody all generic rights", grant("S-1-1-0", 0x10000000), "S-1-1-0 may change it"},
        {"authenticated users generic write", grant("S-1-5-11", 0x40000000), "S-1-5-11 may change it"},
        {"a user's maximum allowed", grant(kSomeUser, 0x02000000), "S-1-5-21-1-2-3-1001 may change it"},
        {"a user's modify, passed on only",
         [](ObjectSecurity& s) {
             // 0x1301BF holds 0x0002, 0x0004 and 0x10000, each refused in a row above. Only the
             // final true lets it pass, since the entry then applies to later content and not to
             // this object.
             s.Entries.push_back({true, kSomeUser, 0x1301BF, true});
         },
         std::nullopt},
    };
    for (const Row& row : rows) {
        // A fresh copy for each row, so that one edit cannot colour the next.
        ObjectSecurity security = AsInstalled();
        row.edit(security);
        EXPECT_EQ(WhyOthersMayChange(security), row.want) << row.name;
    }
}

// Both directions of the exchange are tested: what Pack writes, Unpack must return, and a message
// built by hand with one fault must be turned down. The two readers refuse differently:
// UnpackEnvironment throws, while UnpackRecord returns nothing.
TEST(CopyHandover, TheEnvironmentAndTheRecordComeBackAsSentAndAnythingElseIsRefused)
{
    // The values try the edges: an empty one must stay apart from a missing one, and bytes outside
    // ASCII must pass unchanged. The literal is split after \xBC because the c of \"cher\" is
    // itself a hex digit and would be read as part of the escape.
    const HandedEnvironment sent{{"http_proxy", "http://127.0.0.1:3128"},
                                 {"no_proxy", ""},
                                 {"HTTPS_PROXY", std::string("http://b\xC3\xBC"
                                                             "cher.example:8080")}};
    EXPECT_EQ(UnpackEnvironment(PackEnvironment(sent)), sent);
    EXPECT_EQ(UnpackEnvironment(PackEnvironment({})), HandedEnvironment{});
    EXPECT_EQ(UnpackRecord(PackRecord("updated tienda.exe")), "updated tienda.exe");
    // A record that is too long is cut, not refused. The 14 bytes are what surrounds it: a 4-byte
    // length, the 6 letters of \"record\" and the 4-byte length of the text itself.
    EXPECT_EQ(UnpackRecord(PackRecord(std::string(100000, 'x')))->size(), kHandoverMessageMaximum - 14);

    // Writes one field as the messages carry it: a 4-byte length, lowest byte first, then the
    // text. \"environment\" has 11 letters and so starts with 0B 00 00 00. Only the two low bytes
    // are filled in, which covers texts up to 65535 bytes.
    const auto field = [](std::string_view text) {
        std::string out(4, '\0');
        out[0] = static_cast<char>(text.size() & 0xFF);
        out[1] = static_cast<char>(text.size() >> 8);
        return out + std::string(text);
    };
    const std::string tag = field("environment");
    // All but the first two begin as an environment message should, so that the refusal comes from
    // the fault named beside them and not from a wrong tag. The second is a well-formed record,
    // sent where an environment is expected.
    const std::string hostile[] = {
        "",
        field("record") + field("x"),
        tag + field("http_proxy"),               // a name without its value
        tag + field("PATH") + field("C:\\evil"), // a variable the run never reads
        tag + field("http_proxy") + field("a") + field("http_proxy") + field("b"), // named twice
        tag + field("http_proxy") + field(std::string("a\0b", 3)), // a NUL, which would end the value
        tag.substr(0, 3),                                          // cut inside a length
        tag + std::string("\xFF\xFF\xFF\x7F", 4) + "short",        // a length beyond the message
        tag + field("http_proxy") + field(std::string(kHandoverMessageMaximum, 'a')), // too long
    };
    // PrintToString shows NULs and other unprintable bytes as escapes, so a failure names the
    // message readably.
    for (const std::string& message : hostile)
        EXPECT_THROW(UnpackEnvironment(message), std::runtime_error) << testing::PrintToString(message);
    // A record message has exactly one text after its tag: a foreign tag, two texts and no text at
    // all each give nothing.
    EXPECT_EQ(UnpackRecord(tag), std::nullopt);
    EXPECT_EQ(UnpackRecord(field("record") + field("a") + field("b")), std::nullopt);
    EXPECT_EQ(UnpackRecord(field("record")), std::nullopt);
}

const std::string kOld = "old program\n";
// kSignature below was made over exactly these bytes, so a change here needs a new signature.
// PinOf works its value out afresh and follows by itself.
const std::string kNew = "new program, longer than the old\n";

// Gives the check argument that pins these bytes: \"sha256:\" and two lower-case hex digits for
// each byte of the digest, high half first, so that 0xAF becomes \"af\".
std::string PinOf(const std::string& bytes)
{
    Sha256Hash hash;
    hash.Add(bytes.data(), bytes.size());
    std::string pin = "sha256:";
    // The byte must be unsigned: as a negative char, byte >> 4 would stay negative and index
    // before the start of kHex.
    for (const unsigned char byte : hash.Digest()) {
        static constexpr char kHex[] = "0123456789abcdef";
        pin += kHex[byte >> 4];
        pin += kHex[byte & 0xF];
    }
    return pin;
}

// A release key and the minisign signature of kNew under the name tienda.2.exe, made with minisign; and
// another key.
const std::string kKeyFile = "untrusted comment: minisign public key 8134E672C74DD8F8\n"
                             "RWT42E3HcuY0gVwzx4qvXeEVKowTLez1oGy7BFeNMuchNRLUen473k9B\n";
// The same key as in the second line of kKeyFile, written as a check argument.
const std::string kKey = "minisign:RWT42E3HcuY0gVwzx4qvXeEVKowTLez1oGy7BFeNMuchNRLUen473k9B";
// Did not sign kNew. A test names it as the caller's check to show that a copy goes by the
// installer's key instead.
const std::string kOtherKey = "minisign:RWRg4RcjzUa+nIIkTg4KVxnb+cp6eI9LkjxbUKyFdLgIer9qqM7hnnMS";
const std::string kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUT42E3HcuY0gTQhbjZiYI1rJnHRbotMRLl/HA2RsGc0o8j4hmImswT4O0CuJNj4lKl36aQ/BJxP7LPy6nX6C641Rqw9n6wr/Qo=\n"
    "trusted comment: file:tienda.2.exe\n"
    "osBf5JeWKfajAQt6SWh0/U54lRVLCSPHto3rdfOl6GqC7uP7XdUpfi0ATMOOl6oDWvnq9V9d1T0lLWawE4UOCQ==\n";

// Serves the new program, and its signature when there is one, and counts the requests.
struct ServingClient final : ProgramFetcher
{
    // Lets a test prove that a run fetched nothing, or fetched the program alone without a
    // signature.
    int requests = 0;
    // Set to nothing, it makes the server answer 404 for the signature while the program can still
    // be had.
    std::optional<std::string> signature = kSignature;
    void ApplyRunTimeSettings() override {}
    void Get(const std::string& url, OutputStream& content, std::string&, const FetchTry&) override
    {
        // Counted before the possible throw, so a request that fails counts too.
        ++requests;
        // The ending alone decides what is served: any address without it gets kNew, whatever
        // folder or name it asks for.
        const bool ofSignature = url.ends_with(".minisig");
        if (ofSignature && !signature)
            throw std::runtime_error("cannot fetch " + url + ": the server answered 404 Not Found");
        const std::string& body = ofSignature ? *signature : kNew;
        content.Write(body.data(), body.size());
    }
};

// The system's rights as a test sets them, with the launcher's own folder the work folder and its files
// as the test puts them there; the copy it is asked for does what copy says.
struct StandInRights final : AdministratorRights
{
    // By default the run may replace the file, the folder and key are as installed, and the run is
    // not elevated. A test changes only the facts its row is about.
    bool mayReplace = true;
    bool elevated = false;
    bool inOwnFolder = true;
    ObjectSecurity folder = AsInstalled(ObjectSecurity::Kind::Folder);
    std::optional<GuardedFile> keyFile = GuardedFile{AsInstalled(), kKeyFile}; // nothing: no such file
    std::function<AdministratorCopy()> copy = [] { return AdministratorCopy{}; };
    std::vector<std::vector<std::string>> copies; // the arguments of each copy asked for
    // The channels joined and, below, the records told: a copy is expected to leave one of each,
    // and a run that is no copy is expected to tell nothing.
    std::vector<std::string> joined;
    std::vector<std::string> told;

    bool MayReplace(const std::string&) override { return mayReplace; }
    bool Elevated() override { return elevated; }
    std::string OwnFolder() override { return "."; }
    std::string BesideOwnFile(const std::string& name) override { return name; }
    bool InOwnFolder(const std::string&) override { return inOwnFolder; }
    ObjectSecurity SecurityOf(const std::string&) override { return folder; }
    GuardedFile ReadGuarded(const std::string& path, std::size_t) override
    {
        // An absent key file shows up as the system error for a missing file. Its text begins with
        // \"cannot open\" and the path, then adds the system's own words, so the tests compare
        // only the beginning or a part.
        if (!keyFile)
            throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                    "cannot open " + path);
        return *keyFile;
    }
    AdministratorCopy RunCopy(const std::vector<std::string>& arguments) override
    {
        // Noted before copy runs, so that a copy that throws still counts as asked for; the row
        // where the copy could not start relies on it.
        copies.push_back(arguments);
        return copy();
    }
    void JoinAskingRun(const std::string& channel) override { joined.push_back(channel); }
    void TellAskingRun(const std::string& record) override { told.push_back(record); }
};

// Each row spoils one thing in rights that would otherwise pass: the file's presence, its kind,
// owner, access list or content, or the access list of the folder around it. The folder counts
// because whoever may add files there could put another key in place.
TEST(InstallerKey, IsTakenOnlyFromAPlainFileThatOnlyAdministratorsMayChangeInAFolderLikewise)
{
    struct Row
    {
        const char* name;
        std::function<void(StandInRights&)> edit;
        std::string wantFailure; // empty: the key is taken
    };
    const Row rows[] = {
        {"as installed", [](StandInRights&) {}, ""},
        {"the key's line alone",
         [](StandInRights& r) {
             // The comment line of a key file is not required, and blanks before the key and a
             // CRLF after it do not matter.
             r.keyFile->Content = "  RWT42E3HcuY0gVwzx4qvXeEVKowTLez1oGy7BFeNMuchNRLUen473k9B\r\n";
         },
         ""},
        {"no key file", [](StandInRights& r) { r.keyFile.reset(); }, "cannot open MorvelT_actual.pub"},
        {"a key file users may write",
         [](StandInRights& r) {
             // The single right 0x0002 is enough for a refusal, and the reason from
             // WhyOthersMayChange ends up in the message.
             r.keyFile->Security.Entries.push_back({true, kUsers, 0x0002});
         },
         "the release key MorvelT_actual.pub may be changed by others than the administrators: S-1-5-32-545 "
         "may change it"},
        {"a key file a user owns", [](StandInRights& r) { r.keyFile->Security.Owner = kSomeUser; },
         "is not an administrator"},
        {"a folder users may add files to",
         [](StandInRights& r) {
             r.folder.Entries.push_back({true, kUsers, 0x0002});
         },
         "the folder . may be changed by others than the administrators: S-1-5-32-545 may change it"},
        {"a link as the key file",
         [](StandInRights& r) { r.keyFile->Security.Is = ObjectSecurity::Kind::Other; },
         "the release key MorvelT_actual.pub is no plain file"},
        {"a folder as the key file",
         [](StandInRights& r) { r.keyFile->Security.Is = ObjectSecurity::Kind::Folder; }, "is no plain file"},
        {"no key in it", [](StandInRights& r) { r.keyFile->Content = "untrusted comment: nothing\n"; },
         "the release key MorvelT_actual.pub holds no minisign public key"},
        {"a secret key in it", [](StandInRights& r) { r.keyFile->Content = "RWRTY0Iy..."; },
         "holds no minisign public key"},
    };
    for (const Row& row : rows) {
        StandInRights rights;
        row.edit(rights);
        std::string failure;
        // An exception only fills failure, so a row that wants one and gets none fails at the
        // search below: a non-empty text is not found in an empty one.
        try {
            const MinisignKey key = ReadInstallerKey(rights);
            // kKeyFile's comment prints the key's number as 8134E672C74DD8F8, and the first byte
            // of Id is its last pair, F8. This shows that the key read is the one in the file.
            EXPECT_EQ(key.Id[0], 0xF8) << row.name;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (row.wantFailure.empty())
            EXPECT_EQ(failure, "") << row.name;
        else
            EXPECT_NE(failure.find(row.wantFailure), std::string::npos) << row.name << ": " << failure;
    }
}

// Holds all that one run needs, so that each row starts with a new folder, new counts and new
// rights.
struct ElevationRun
{
    // Declared first, so it is made before the other members and destroyed after them.
    WorkFolder folder;
    test::SilentWindow window;
    ServingClient client;
    std::unique_ptr<FileSystem> files = MakeSystemServices().Files;
    test::StartedContents launcher;
    test::InstantPacing pacing;
    StandInRights rights;

    // Does a whole run from command-line arguments to the line of its record. The arguments
    // exclude the program name, which is put in front here.
    std::string Run(const std::vector<std::string>& arguments)
    {
        // Holds pointers into the caller's strings, not copies, so arguments must stay as they are
        // while the settings are read.
        std::vector<const char*> argv{"MorvelT_actual"};
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        const LaunchSettings settings =
            LaunchSettings::FromArguments(static_cast<int>(argv.size()), argv.data());
        return RunUpdateSequence({settings, window, client, *files, launcher, pacing, &rights}).Line();
    }
};

// Follows the run that the user started. It ends in one of three ways: it updates by itself, it
// leaves the work to a copy, or it keeps the old program with the reason in its record. The
// program is started in all of them, so a failed update never keeps the user from it.
TEST(ElevationRun, TheRunStartsWhatTheCopyLeftOrTheOldProgramWhenNoCopyUpdated)
{
    const std::string url = "http://127.0.0.1:1/dir";
    struct Row
    {
        const char* name;
        std::function<void(StandInRights&)> rights;
        std::function<AdministratorCopy()> copy;
        bool copyAsked;
        // One when the run updates by itself, as a sha256 check needs no signature file; zero when
        // it asks for a copy or refuses, since both happen before any download.
        int requests; // of this run
        // The content of the program at its start, which tells the old one from the new under the
        // same name.
        std::string started;
        // Only the beginning of the record, as what follows may hold words that differ between
        // systems.
        std::string record;
    };
    const auto denied = [](StandInRights& r) { r.mayReplace = false; };
    // Plays a copy that succeeds: it replaces the program on disk and returns not declined, status
    // 0 and a record. The run must start the file as it now stands and quote the copy's words in
    // its own record.
    const auto copyUpdates = [] {
        WorkFolder::Write("tienda.exe", kNew);
        return AdministratorCopy{false, 0, "updated tienda.exe (the copy's words)"};
    };
    const Row rows[] = {
        {"writable", [](StandInRights&) {}, nullptr, false, 1, kNew, "updated tienda.exe from "},
        {"denied, elevated",
         [](StandInRights& r) {
             r.mayReplace = false;
             r.elevated = true;
         },
         nullptr, false, 1, kNew, "updated tienda.exe from "},
        {"denied, beside the launcher with the key: the copy updates", denied, copyUpdates, true, 0, kNew,
         "with administrator rights: updated tienda.exe (the copy's words); started tienda.exe"},
        {"denied, elsewhere than beside the launcher: nothing asked",
         [](StandInRights& r) {
             // The key is still in order here, so the folder alone stops the run.
             r.mayReplace = false;
             r.inOwnFolder = false;
         },
         nullptr, false, 0, kOld,
         "update failed: " + std::string(kOutsideOwnFolder) + "; kept tienda.exe; started tienda.exe"},
        {"denied, no key: nothing asked",
         [](StandInRights& r) {
             r.mayReplace = false;
             r.keyFile.reset();
         },
         nullptr, false, 0, kOld,
         "update failed: this user cannot replace the program file, and an update of a program installed for "
         "all users needs the installer's release key beside the launcher, which only administrators may "
         "change (cannot open MorvelT_actual.pub: "},
        {"denied, a key users may write: nothing asked",
         [](StandInRights& r) {
             r.mayReplace = false;
             r.keyFile->Security.Entries.push_back({true, kUsers, kFullAccess});
         },
         nullptr, false, 0, kOld,
         "update failed: this user cannot replace the program file, and an update of a program installed for "
         "all users needs the installer's release key beside the launcher, which only administrators may "
         "change (the release key MorvelT_actual.pub may be changed by others than the administrators: "
         "S-1-5-32-545 may change it), so administrator rights were not asked for; kept tienda.exe"},
        {"declined", denied,
         [] {
             // Declined is told apart from a copy that ran and failed by the first member, not by
             // the missing record, which both have.
             return AdministratorCopy{true, 0, std::nullopt};
         },
         true, 0, kOld,
         "update failed: the user declined to give administrator rights for the update; kept tienda.exe; "
         "started tienda.exe"},
        {"the copy told no record", denied,
         [] {
             // A copy that ended without a record cannot be taken as a success, so the status is
             // all there is to report.
             return AdministratorCopy{false, 3, std::nullopt};
         },
         true, 0, kOld,
         "update failed: the copy with administrator rights ended with status 3 and told no record; kept "
         "tienda.exe; started tienda.exe"},
        {"the copy could not start", denied,
         []() -> AdministratorCopy {
             // The return type is written out because the body only throws: it would otherwise be
             // void, which does not fit a function returning AdministratorCopy.
             throw std::system_error(std::make_error_code(std::errc::not_enough_memory),
                                     "cannot start a copy");
         },
         true, 0, kOld, "update failed: cannot start a copy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ElevationRun run;
        WorkFolder::Write("tienda.exe", kOld);
        row.rights(run.rights);
        // Rows with nullptr keep the default copy, which they are not expected to call.
        if (row.copy)
            run.rights.copy = row.copy;
        // The pin fits kNew, so a run that gets as far as the download accepts it.
        const std::vector<std::string> arguments{url, "tienda.2.exe", PinOf(kNew)};
        const std::string record = run.Run(arguments);

        // A record shorter than the text wanted also fails, as substr then gives the whole of it.
        EXPECT_EQ(record.substr(0, row.record.size()), row.record) << record;
        EXPECT_EQ(run.client.requests, row.requests);
        // Compared as a whole list: exactly one start, and of the right content.
        EXPECT_EQ(run.launcher.started, std::vector<std::optional<std::string>>{row.started});
        // The copy is handed the run's own arguments unchanged and in the same order, once and no
        // more.
        EXPECT_EQ(run.rights.copies, row.copyAsked ? std::vector<std::vector<std::string>>{arguments}
                                                   : std::vector<std::vector<std::string>>{});
        EXPECT_TRUE(run.rights.told.empty());
    }
}

// A copy takes nothing that decides what is written from its arguments: the program file is the one of
// that name in its own folder, and the release must carry the installer's key's signature, whatever check
// the caller named.
TEST(ElevationRun, TheCopyInstallsOnlyWhatTheInstallersKeySignedInItsOwnFolderStartsNothingAndTellsItsRecord)
{
    struct Row
    {
        const char* name;
        std::string remoteName;
        // Empty means that no check argument is passed at all, not that an empty one is.
        std::string check;
        std::optional<std::string> signature;
        std::function<void(StandInRights&)> rights;
        std::string want; // the program file after
        std::string told; // how the record told begins
    };
    const auto asIs = [](StandInRights&) {};
    // The caller's check never decides. Another key named does not stop a release that the
    // installer's key signed, and a correct pin does not replace a missing signature: there the
    // fetch of the .minisig fails and the old program stays.
    const Row rows[] = {
        {"signed, no check named", "tienda.2.exe", "", kSignature, asIs, kNew,
         "updated tienda.exe from http://127.0.0.1:1/dir/tienda.2.exe ("},
        {"signed, another key named", "tienda.2.exe", kOtherKey, kSignature, asIs, kNew,
         "updated tienda.exe"},
        {"signed, in a folder the caller named", "sub/tienda.2.exe", "", kSignature, asIs, kNew,
         "updated tienda.exe from http://127.0.0.1:1/dir/sub/tienda.2.exe ("},
        {"pinned only", "tienda.2.exe", PinOf(kNew), std::nullopt, asIs, kOld,
         "update failed: cannot fetch http://127.0.0.1:1/dir/tienda.2.exe.minisig"},
        {"unsigned, no check", "tienda.2.exe", "", std::nullopt, asIs, kOld, "update failed: cannot fetch"},
        {"signed, but the key file users may write", "tienda.2.exe", kKey, kSignature,
         [](StandInRights& r) {
             // The release is rightly signed and the caller names the right key, yet the copy
             // refuses: a key file that users may write proves nothing about who signed.
             r.keyFile->Security.Entries.push_back({true, kUsers, kFullAccess});
         },
         kOld,
         "update failed: the release key MorvelT_actual.pub may be changed by others than the "
         "administrators"},
        {"signed, but no key file", "tienda.2.exe", kKey, kSignature,
         [](StandInRights& r) { r.keyFile.reset(); }, kOld, "update failed: cannot open MorvelT_actual.pub"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ElevationRun run;
        WorkFolder::Write("tienda.exe", kOld);
        run.client.signature = row.signature;
        // The rights a copy reports play no part: it never asks for another.
        run.rights.mayReplace = false;
        row.rights(run.rights);
        // The form in which a copy is called: the option, the channel to the asking run, then the
        // same arguments that run was given.
        std::vector<std::string> arguments{kAdministratorCopyOption, "0123456789abcdef0123456789abcdef",
                                           "http://127.0.0.1:1/dir", row.remoteName};
        if (!row.check.empty())
            arguments.push_back(row.check);
        const std::string record = run.Run(arguments);

        // The channel is joined exactly once, in the rows that fail as well, so that the asking
        // run can hear the reason.
        EXPECT_EQ(run.rights.joined, std::vector<std::string>{"0123456789abcdef0123456789abcdef"});
        EXPECT_TRUE(run.rights.copies.empty());
        EXPECT_EQ(WorkFolder::Read("tienda.exe"), row.want);
        // The \"sub\" in the remote name belongs to the address only. No such folder may appear on
        // disk, and the program is written under its plain name.
        const std::vector<std::string> listing = WorkFolder::Listing();
        EXPECT_EQ(std::find(listing.begin(), listing.end(), "sub"), listing.end());
        // Starting the program is left to the asking run, which would otherwise see it started
        // twice and with administrator rights.
        EXPECT_TRUE(run.launcher.started.empty());
        // Must stop the test here, as the next line reads the first element.
        ASSERT_EQ(run.rights.told.size(), 1u);
        const std::string& told = run.rights.told[0];
        // With position 0, rfind tests only the start of the text, so this asks whether told
        // begins with row.told.
        EXPECT_EQ(told.rfind(row.told, 0), 0u) << told;
        // The copy's own record is what it told plus this ending; the asking run adds its own
        // words about the start.
        EXPECT_EQ(record, told + "; nothing started");
    }
}

} // namespace
} // namespace morvel
