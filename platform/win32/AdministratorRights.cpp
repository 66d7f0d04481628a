#include "platform/win32/Win32AdministratorRights.h"

#include "platform/win32/SystemText.h"

#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <memory>
#include <system_error>

namespace morvel {
namespace {

[[noreturn]] void Raise(DWORD error, const std::string& what)
{
    throw std::system_error(win32::ErrorCode(error), what);
}

struct HandleCloser
{
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer
{
    void operator()(void* memory) const { LocalFree(memory); }
};

// The process's token as AccessCheck takes it: an impersonation token.
OwnedHandle ImpersonationToken()
{
    HANDLE process = nullptr, duplicate = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process))
        return nullptr;
    const OwnedHandle own(process);
    if (!DuplicateToken(process, SecurityImpersonation, &duplicate))
        return nullptr;
    return OwnedHandle(duplicate);
}

// Whether the token is granted access to the file or folder at path; nothing when the system cannot tell
// (no such name, or its security cannot be read).
std::optional<bool> Granted(HANDLE token, const std::wstring& path, DWORD access)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                  DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    const std::unique_ptr<void, LocalFreer> own(descriptor);
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof privileges, granted = 0;
    BOOL allowed = FALSE;
    if (!AccessCheck(descriptor, token, access, &mapping, &privileges, &privilegesSize, &granted, &allowed))
        return std::nullopt;
    return allowed != FALSE;
}

std::wstring FullPath(const std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(length < size ? length : 0);
    return full;
}

// The SID of the token's user, as SDDL writes it.
std::wstring UserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        Raise(GetLastError(), "cannot read this process's user");
    const OwnedHandle own(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<unsigned char[]> user(new unsigned char[size]);
    wchar_t* text = nullptr;
    if (!GetTokenInformation(token, TokenUser, user.get(), size, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &text))
        Raise(GetLastError(), "cannot read this process's user");
    const std::unique_ptr<void, LocalFreer> ownText(text);
    return text;
}

// A new, empty file in the user's temporary folder for the copy's record. Only this user and the
// administrators may change it, so that no other user can put words in the copy's mouth, and its
// security is its own, not the folder's.
std::wstring MakeRecordFile()
{
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        Raise(GetLastError(), "cannot find the temporary folder");
    const std::wstring sddl = L"D:P(A;;FA;;;" + UserSid() + L")(A;;FA;;;BA)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        Raise(GetLastError(), "cannot describe the record file's security");
    const std::unique_ptr<void, LocalFreer> own(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    for (unsigned attempt = 0;; ++attempt) {
        const std::wstring path = std::wstring(folder) + L"MorvelT_actual-elevated-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64() + attempt) + L".txt";
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return path;
        }
        if (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
            Raise(GetLastError(), "cannot make the record file for the copy with administrator rights");
    }
}

std::optional<std::string> ReadRecordFile(const std::wstring& path)
{
    const OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string record(64 * 1024, '\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), record.data(), static_cast<DWORD>(record.size()), &read, nullptr) || read == 0)
        return std::nullopt;
    record.resize(read);
    return record;
}

// Items the copy's command line splits back into the same arguments: each in double quotes, which the
// launcher's own splitting takes off (an argument never holds one, for nothing escapes them).
std::wstring CommandLineOf(const std::vector<std::string>& arguments)
{
    std::wstring line;
    for (const std::string& argument : arguments)
        line += (line.empty() ? L"\"" : L" \"") + win32::Widen(argument) + L"\"";
    return line;
}

BOOL CALLBACK HideShown(HWND window, LPARAM)
{
    if (IsWindowVisible(window))
        ShowWindow(window, SW_HIDE);
    return TRUE;
}

// Waits for process while the thread's windows get their messages, as the message loop would give them;
// a request to end the loop is put back for the loop to take.
void WaitServingMessages(HANDLE process)
{
    bool quit = false;
    int quitCode = 0;
    while (MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(message.wParam);
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    if (quit)
        PostQuitMessage(quitCode);
}

} // namespace

bool Win32AdministratorRights::MayReplace(const std::string& target)
{
    const std::wstring program = FullPath(win32::Widen(target));
    const std::size_t separator = program.find_last_of(L"\\/");
    const OwnedHandle token = ImpersonationToken();
    if (program.empty() || separator == std::wstring::npos || !token)
        return true;
    const std::wstring folder = program.substr(0, separator + 1);
    // The new file is added to the folder; the old one is renamed, which its own DELETE right or the
    // folder's right to delete what it holds allows.
    if (!Granted(token.get(), folder, FILE_ADD_FILE).value_or(true))
        return false;
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES)
        return true;
    return Granted(token.get(), program, DELETE).value_or(true) ||
           Granted(token.get(), folder, FILE_DELETE_CHILD).value_or(true);
}

bool Win32AdministratorRights::Elevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const OwnedHandle own(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

AdministratorCopy Win32AdministratorRights::RunCopy(const std::vector<std::string>& arguments)
{
    wchar_t program[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        Raise(GetLastError(), "cannot find this program's own file");
    const std::wstring folder = FullPath(L".");
    const std::wstring recordFile = MakeRecordFile();
    std::vector<std::string> items{kAdministratorCopyOption, win32::Narrow(recordFile),
                                   win32::Narrow(folder)};
    items.insert(items.end(), arguments.begin(), arguments.end());
    const std::wstring parameters = CommandLineOf(items);

    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    // The prompt belongs to the window the user sees.
    start.hwnd = GetActiveWindow();
    start.lpVerb = L"runas";
    start.lpFile = program;
    start.lpParameters = parameters.c_str();
    start.lpDirectory = folder.c_str();
    start.nShow = SW_SHOWNORMAL;
    AdministratorCopy copy;
    if (!ShellExecuteExW(&start)) {
        const DWORD error = GetLastError();
        DeleteFileW(recordFile.c_str());
        if (error != ERROR_CANCELLED)
            Raise(error, "cannot start a copy with administrator rights");
        copy.Declined = true;
        return copy;
    }
    const OwnedHandle process(start.hProcess);
    // Two windows of one launcher would confuse the user: this one stays hidden to the end of the run.
    EnumThreadWindows(GetCurrentThreadId(), &HideShown, 0);
    WaitServingMessages(process.get());
    GetExitCodeProcess(process.get(), &copy.ExitStatus);
    copy.Record = ReadRecordFile(recordFile);
    DeleteFileW(recordFile.c_str());
    return copy;
}

void Win32AdministratorRights::EnterFolder(const std::string& folder)
{
    if (!SetCurrentDirectoryW(win32::Widen(folder).c_str()))
        Raise(GetLastError(), "cannot enter the folder " + folder);
}

void Win32AdministratorRights::WriteRecordFor(const std::string& file, const std::string& record)
{
    // The file must still be the plain file the asking run made: a link or a name put in its place would
    // have these rights write elsewhere.
    const OwnedHandle handle(CreateFileW(win32::Widen(file).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE)
        Raise(GetLastError(), "cannot open the record file " + file);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle.get(), &information))
        Raise(GetLastError(), "cannot read the record file " + file);
    if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        information.nNumberOfLinks != 1)
        Raise(ERROR_ACCESS_DENIED, "the record file " + file + " is no longer a plain file");
    DWORD written = 0;
    if (!SetEndOfFile(handle.get()) ||
        !WriteFile(handle.get(), record.data(), static_cast<DWORD>(record.size()), &written, nullptr) ||
        written != record.size())
        Raise(GetLastError(), "cannot write the record file " + file);
}

} // namespace morvel
