// The Win32 side of the platform: wide names, the link and rename rules the safe replacement relies on,
// a running program file replaced, and what a started program and a connection inherit.
#include "platform/PathRules.h"
#include "platform/SystemServices.h"
#include "platform/TcpSocket.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32ProcessLauncher.h"
#include "tests/support/Eventually.h"
#include "tests/support/WorkFolder.h"
#include "tests/update/QuietRun.h"
#include "update/ProgramFetcher.h"
#include "update/ProgramReplacement.h"
#include "update/UpdateSequence.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace morvel {
namespace {

using test::WorkFolder;

std::wstring Wide(const std::string& utf8)
{
    const std::u8string name(utf8.begin(), utf8.end());
    return std::filesystem::path(name).wstring();
}

// The probe program beside the tests, copied into the working folder as name, version appended.
void PlaceProbe(const std::string& name, const std::string& version)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const auto probe = std::filesystem::path(self).parent_path() / "started_probe.exe";
    std::ifstream in(probe, std::ios::binary);
    std::ofstream out(std::filesystem::path(Wide(name)), std::ios::binary);
    out << in.rdbuf() << "\nversion=" << version << "\n";
}

// Puts content at target as the update run does: streamed into a temporary file, flushed, renamed over.
BackupOutcome Replace(Win32FileSystem& files, const std::string& target, const std::string& backup,
                      std::optional<FileIdentity> oldProgram, const std::string& content)
{
    const auto temporary = files.CreateTemporaryBeside(target, files.PermissionsOf(target));
    temporary->Write(content.data(), content.size());
    temporary->Finish();
    return ReplaceProgramFile(files, target, backup, oldProgram, *temporary);
}

std::optional<std::string> AwaitStarted()
{
    test::Eventually([] { return WorkFolder::Read("started").has_value(); });
    return WorkFolder::Read("started");
}

TEST(Win32FileSystem, KeepsNamesOutsideTheCodePageWhole)
{
    WorkFolder folder;
    Win32FileSystem files;
    const std::string target = "tienda-\xC3\xB1\xE2\x82\xAC\xE4\xB8\xAD.exe"; // ñ, €, 中
    const std::string backup = "tienda-\xC3\xB1\xE2\x82\xAC\xE4\xB8\xAD.bak";
    WorkFolder::Write(target, "old");
    const auto oldProgram = files.IdentityOf(target);
    ASSERT_TRUE(oldProgram);
    EXPECT_EQ(Replace(files, target, backup, oldProgram, "new"), BackupOutcome::Made);
    EXPECT_EQ(WorkFolder::Files(), (std::map<std::string, std::string>{{backup, "old"}, {target, "new"}}));
    EXPECT_NE(GetFileAttributesW(Wide(target).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Win32FileSystem, LinksAndRenamesNeverReplaceButTheFinalRenameDoes)
{
    WorkFolder folder;
    Win32FileSystem files;
    WorkFolder::Write("a", "A");
    WorkFolder::Write("b", "B");
    EXPECT_FALSE(files.LinkNoReplace("a", "b"));
    EXPECT_FALSE(files.RenameNoReplace("a", "b"));
    EXPECT_TRUE(files.LinkNoReplace("a", "c"));
    EXPECT_EQ(files.IdentityOf("a"), files.IdentityOf("c"));
    EXPECT_NE(files.IdentityOf("a"), files.IdentityOf("b"));
    EXPECT_TRUE(files.RenameNoReplace("c", "d"));
    files.RenameReplacing("d", "b");
    EXPECT_EQ(WorkFolder::Files(), (std::map<std::string, std::string>{{"a", "A"}, {"b", "A"}}));
    EXPECT_THROW(files.RenameReplacing("missing", "b"), std::system_error);
    std::filesystem::create_directory("folder");
    EXPECT_TRUE(files.IsFolder("folder"));
    EXPECT_FALSE(files.FileExists("folder"));
    EXPECT_FALSE(files.IdentityOf("missing"));
}

TEST(Win32FileSystem, RemovesOnlyLeftoverTemporariesNoRunHolds)
{
    WorkFolder folder;
    Win32FileSystem files;
    WorkFolder::Write(".tienda.exe.new-123", "killed run");
    WorkFolder::Write(".tienda.exe.new-12x", "not ours");
    WorkFolder::Write(".otra.exe.new-123", "another program's");
    const auto live = files.CreateTemporaryBeside("tienda.exe", std::nullopt);
    live->Write("live", 4);
    EXPECT_EQ(files.RemoveLeftoverTemporaries("tienda.exe"), 1);
    const auto names = WorkFolder::Listing();
    EXPECT_EQ(names.size(), 3u);
    EXPECT_NE(std::find(names.begin(), names.end(), live->Path().substr(2)), names.end());
}

// The SIDs the access list of the file at path lets in, as SDDL writes them.
std::set<std::wstring> AllowedSids(const std::string& path)
{
    std::set<std::wstring> sids;
    const HANDLE file =
        CreateFileW(Wide(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    ACL* list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_EQ(GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                              nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(file);
    for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
        void* entry = nullptr;
        wchar_t* text = nullptr;
        if (GetAce(list, i, &entry) && static_cast<ACE_HEADER*>(entry)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
            ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, &text)) {
            sids.insert(text);
            LocalFree(text);
        }
    }
    LocalFree(descriptor);
    return sids;
}

std::wstring ThisUser()
{
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    wchar_t* text = nullptr;
    GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text);
    CloseHandle(token);
    const std::wstring sid = text != nullptr ? text : L"";
    LocalFree(text);
    return sid;
}

// What a run leaves in the folder is this user's alone: the temporary file, new or resumed, until it is
// written, and the description of a partial download, which names the address. Only the system, which
// Wine lets in on every file, may be there besides. A written file then gets what the folder gives a new
// file, as the program file it becomes must have.
TEST(Win32FileSystem, WhatARunKeepsIsThisUsersAloneUntilWritten)
{
    WorkFolder folder;
    Win32FileSystem files;
    WorkFolder::Write("as the folder makes it", "x");
    const std::set<std::wstring> folderGives = AllowedSids("as the folder makes it");
    const std::set<std::wstring> alone = {ThisUser(), L"S-1-5-18"};
    ASSERT_FALSE(std::includes(alone.begin(), alone.end(), folderGives.begin(), folderGives.end()))
        << "the folder gives new files to this user alone: nothing to tell apart";
    WorkFolder::Write(".tienda.exe.new-7", "kept");
    const auto created = files.CreateTemporaryBeside("tienda.exe", std::nullopt);
    const auto resumed = files.ResumeTemporary("tienda.exe", ".tienda.exe.new-7", 4, std::nullopt);
    files.WriteWholeFile(".tienda.exe.new-partial", "a description\n");
    for (const std::string& path :
         {created->Path(), resumed->Path(), std::string(".tienda.exe.new-partial")}) {
        SCOPED_TRACE(path);
        const std::set<std::wstring> allowed = AllowedSids(path);
        EXPECT_TRUE(allowed.contains(ThisUser()));
        EXPECT_TRUE(std::includes(alone.begin(), alone.end(), allowed.begin(), allowed.end()));
    }
    resumed->Write(" more", 5);
    resumed->Finish();
    EXPECT_EQ(AllowedSids(resumed->Path()), folderGives);
    EXPECT_EQ(resumed->Content(), "kept more");
}

TEST(Win32FileSystem, ReplacesAProgramFileThatIsStillRunning)
{
    WorkFolder folder;
    Win32FileSystem files;
    Win32ProcessLauncher launcher;
    PlaceProbe("tienda.exe", "1.0");
    WorkFolder::Write("hold", "");
    ASSERT_TRUE(launcher.StartProgram("tienda.exe"));
    ASSERT_TRUE(AwaitStarted());

    const auto oldProgram = files.IdentityOf("tienda.exe");
    EXPECT_EQ(Replace(files, "tienda.exe", "tienda.bak", oldProgram, "new"), BackupOutcome::Made);
    EXPECT_EQ(WorkFolder::Read("tienda.exe"), "new");
    EXPECT_TRUE(WorkFolder::Read("tienda.bak"));

    // Once the old program has ended, a later run leaves only the program file and the backup.
    std::filesystem::remove("hold");
    const std::vector<std::string> left{"started", "tienda.bak", "tienda.exe"};
    test::Eventually([&] {
        files.RemoveLeftoverTemporaries("tienda.exe");
        return WorkFolder::Listing() == left;
    });
    EXPECT_EQ(WorkFolder::Listing(), left);
}

TEST(Win32ProcessLauncher, StartsTheProgramByItsPathWithNoHandleOfOurs)
{
    WorkFolder folder;
    PlaceProbe("tienda.exe", "2.0");
    // A handle that could be inherited, whose value the probe looks up.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE ours =
        CreateFileW(L"ours", GENERIC_READ | GENERIC_WRITE, 0, &inheritable, CREATE_NEW, 0, nullptr);
    ASSERT_NE(ours, INVALID_HANDLE_VALUE);
    WorkFolder::Write("handle", std::to_string(reinterpret_cast<std::uintptr_t>(ours)));

    Win32ProcessLauncher launcher;
    EXPECT_TRUE(launcher.StartProgram("tienda.exe"));
    EXPECT_EQ(AwaitStarted(), "2.0|tienda.exe|1|0\n");
    CloseHandle(ours);
}

TEST(Win32ProcessLauncher, NeverSearchesAndReportsFailureWithoutRaising)
{
    WorkFolder folder;
    Win32ProcessLauncher launcher;
    EXPECT_FALSE(launcher.StartProgram("cmd.exe")); // on the search path, not in the working folder
    EXPECT_FALSE(launcher.StartProgram("notepad")); // no extension is added
    WorkFolder::Write("not-a-program.exe", "hello");
    EXPECT_FALSE(launcher.StartProgram("not-a-program.exe"));
    EXPECT_FALSE(launcher.StartProgram(""));
}

TEST(Win32TcpSocket, ConnectionIsNeverInherited)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    TcpSocket socket;
    socket.Connect("127.0.0.1", ntohs(address.sin_port), std::chrono::milliseconds(5000));
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket.NativeHandle()), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    closesocket(listener);
}

TEST(Win32TcpSocket, RefusedConnectionSaysSo)
{
    TcpSocket socket;
    try {
        socket.Connect("127.0.0.1", 1, std::chrono::milliseconds(5000));
        FAIL() << "connected to port 1";
    } catch (const std::exception& failure) {
        EXPECT_STREQ(failure.what(), "cannot connect to 127.0.0.1:1: Connection refused");
    }
}

TEST(Win32PathRules, NamesRootedElsewhereLeaveTheWorkingFolder)
{
    for (const char* outside :
         {"C:\\users\\app", "c:app", "C:/app", "\\\\server\\share\\app", "\\app", "/app"}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(IsInsideWorkingFolder(outside));
    }
    for (const char* inside : {"app", "v2/app", "v2\\app", "1:app", ""}) {
        SCOPED_TRACE(inside);
        EXPECT_TRUE(IsInsideWorkingFolder(inside));
    }
}

// Sends a little of the body, pauses, then the rest, so that a program watching the folder finds the new
// temporary file while it is written.
struct PausingClient final : ProgramFetcher
{
    std::string body;

    void ApplyRunTimeSettings() override {}
    void Get(const std::string&, OutputStream& content, std::string&, const FetchTry&) override
    {
        content.Write(body.data(), 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        content.Write(body.data() + 1000, body.size() - 1000);
    }
};

// Starts file_holder, beside the tests, in the working folder.
PROCESS_INFORMATION StartHolder(const std::wstring& arguments)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring program = (std::filesystem::path(self).parent_path() / "file_holder.exe").wstring();
    std::wstring commandLine = L"file_holder " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    EXPECT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &started));
    return started;
}

// Another program (file_holder) holds the program file, or the new temporary file, open without sharing
// its removal as soon as the temporary file appears, as virus scanners do, for a while. The run waits for a
// file held 0.5 s or 5 s and updates, with the new program started and the wait in its record; one held
// 30 s it gives up on within its bounds, with the old program whole and started and nothing left behind.
TEST(Win32FileSystem, AFileHeldByAnotherProgramIsWaitedFor)
{
    struct Case
    {
        const wchar_t* held;
        const wchar_t* milliseconds;
        bool updated;
    };
    const Case cases[] = {
        {L"tienda.exe", L"500", true}, {L"tienda.exe", L"5000", true}, {L"tienda.exe", L"30000", false},
        {L"-", L"500", true},          {L"-", L"5000", true},          {L"-", L"30000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::filesystem::path(std::wstring(c.held) + L" for " + c.milliseconds).string());
        WorkFolder folder;
        PlaceProbe("nueva", "2");
        PausingClient client;
        client.body = *WorkFolder::Read("nueva");
        std::filesystem::remove("nueva");
        PlaceProbe("tienda.exe", "1");
        const PROCESS_INFORMATION holder =
            StartHolder(std::wstring(L".tienda.exe.new-* ") + c.held + L" " + c.milliseconds);
        test::Eventually([] { return WorkFolder::Read("watching").has_value(); });

        const LaunchSettings settings{"http://127.0.0.1:1/dir", "tienda.nueva.exe"};
        test::SilentWindow window;
        test::InstantPacing pacing;
        const SystemServices system = MakeSystemServices();
        const auto began = std::chrono::steady_clock::now();
        const RunRecord record =
            RunUpdateSequence({settings, window, client, *system.Files, *system.Launcher, pacing});
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(WaitForSingleObject(holder.hProcess, 60'000), WAIT_OBJECT_0);
        CloseHandle(holder.hThread);
        CloseHandle(holder.hProcess);

        EXPECT_TRUE(WorkFolder::Read("holding")) << "the file was never held";
        EXPECT_EQ(AwaitStarted().value_or("").substr(0, 2), c.updated ? "2|" : "1|") << record.Line();
        EXPECT_FALSE(record.Held.empty()) << record.Line();
        std::vector<std::string> names = WorkFolder::Listing();
        std::erase_if(names, [](const std::string& name) {
            return name == "holding" || name == "started" || name == "watching";
        });
        if (c.updated) {
            EXPECT_EQ(record.Outcome, RunRecord::Result::Updated) << record.Line();
            EXPECT_NE(record.Line().find(", held by another program"), std::string::npos) << record.Line();
            EXPECT_EQ(names, (std::vector<std::string>{"tienda.bak", "tienda.exe"}));
        } else {
            EXPECT_NE(record.Failure.find(": the file was held by another program for 15 s"),
                      std::string::npos)
                << record.Line();
            // The rename gives up after 15 s; undoing it (the backup, the temporary file) waits at most as
            // long again. The margin is for a busy machine: what this shows is an end, not a speed.
            EXPECT_LT(took, std::chrono::seconds(45)) << record.Line();
            EXPECT_EQ(names, std::vector<std::string>{"tienda.exe"}) << record.Line();
        }
    }
}

} // namespace
} // namespace morvel
