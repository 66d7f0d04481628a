// Another program that starts the launcher with administrator rights as the launcher itself would, with
// the "runas" verb and arguments of its own choosing, for the end-to-end runs under Wine:
//     runas_caller.exe PROGRAM FOLDER [ARGUMENT...]
// starts PROGRAM in FOLDER with the arguments, each in double quotes, waits for its end and exits with its
// status (255 when it could not be started).
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 255;
    std::wstring parameters;
    for (int index = 3; index < argc; ++index)
        parameters += (parameters.empty() ? L"\"" : L" \"") + std::wstring(argv[index]) + L"\"";
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    start.lpVerb = L"runas";
    start.lpFile = argv[1];
    start.lpParameters = parameters.c_str();
    start.lpDirectory = argv[2];
    start.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&start) || start.hProcess == nullptr)
        return 255;
    WaitForSingleObject(start.hProcess, INFINITE);
    DWORD status = 255;
    GetExitCodeProcess(start.hProcess, &status);
    CloseHandle(start.hProcess);
    return static_cast<int>(status);
}
