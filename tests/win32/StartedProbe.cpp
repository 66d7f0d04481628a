// A program for the tests to start: it writes how it was started to "started" in its working folder as
// one line, "VERSION|ARGV0|ARGC|INHERITED", and ends. VERSION is what follows the last "version=" in its
// own file (the tests append it), ARGV0 and ARGC its command line as Windows programs split it, and
// INHERITED 1 when the handle whose value "handle" names was passed on to it (that value names the file
// "ours" here too). While a file "hold" stands in the folder it waits before ending, so that a test can
// find it still running.
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string Narrow(const std::wstring& wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                        nullptr);
    return text;
}

std::string OwnVersion()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string bytes = content.str();
    const auto at = bytes.rfind("version=");
    return at == std::string::npos ? "none" : bytes.substr(at + 8, bytes.find('\n', at) - at - 8);
}

bool Exists(const wchar_t* name)
{
    return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string inherited = "-";
    if (std::ifstream handleFile("handle"); handleFile) {
        unsigned long long value = 0;
        handleFile >> value;
        wchar_t name[MAX_PATH] = L"";
        GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(value), name, MAX_PATH, 0);
        const std::wstring path = name;
        inherited = path.size() >= 5 && path.ends_with(L"\\ours") ? "1" : "0";
    }
    const std::string line =
        OwnVersion() + "|" + Narrow(argv[0]) + "|" + std::to_string(argc) + "|" + inherited + "\n";
    {
        std::ofstream("started.tmp", std::ios::binary) << line;
    }
    MoveFileExW(L"started.tmp", L"started", MOVEFILE_REPLACE_EXISTING);
    for (int i = 0; i < 3000 && Exists(L"hold"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}
