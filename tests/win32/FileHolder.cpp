// A program that holds a file open a while without sharing its removal, as virus scanners, indexers and
// backup agents do: file_holder TRIGGER NAME MILLISECONDS waits until a file whose name matches TRIGGER
// (a pattern of FindFirstFileW) stands in its working folder, then opens NAME, or the file it found when
// NAME is "-", as soon as it can, for reading and sharing reading and writing only; writes a file
// "watching" as it begins and "holding" once it holds the file; holds it for MILLISECONDS, and ends. It gives
// up after a minute.
#include <windows.h>

#include <chrono>
#include <cwchar>
#include <fstream>
#include <string>
#include <thread>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        return 2;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    std::wstring name = argv[2];
    std::ofstream("watching") << "watching\n";
    for (;;) {
        WIN32_FIND_DATAW found{};
        const HANDLE listing = FindFirstFileW(argv[1], &found);
        if (listing != INVALID_HANDLE_VALUE) {
            FindClose(listing);
            if (name == L"-")
                name = found.cFileName;
            break;
        }
        if (std::chrono::steady_clock::now() > giveUp)
            return 1;
        pause();
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    while ((held = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) == INVALID_HANDLE_VALUE) {
        if (std::chrono::steady_clock::now() > giveUp)
            return 1;
        pause();
    }
    std::ofstream("holding") << "held\n";
    Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
    CloseHandle(held);
    return 0;
}
