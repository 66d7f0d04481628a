#include "platform/win32/Win32AdministratorRights.h"

#include "platform/CopyHandover.h"
#include "platform/Environment.h"
#include "platform/win32/SystemText.h"

#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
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

std::wstring SidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidW(sid, &text))
        return {};
    const std::unique_ptr<void, LocalFreer> own(text);
    return text;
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
    if (!GetTokenInformation(token, TokenUser, user.get(), size, &size))
        Raise(GetLastError(), "cannot read this process's user");
    const std::wstring sid = SidText(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid);
    if (sid.empty())
        Raise(GetLastError(), "cannot read this process's user");
    return sid;
}

std::wstring OwnFile()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            Raise(GetLastError(), "cannot find this program's own file");
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768)
            Raise(ERROR_INSUFFICIENT_BUFFER, "cannot find this program's own file");
        path.resize(path.size() * 2);
    }
}

// The folder of a full path, without a separator at its end but for a drive's root ("C:\").
std::wstring FolderOfFull(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return {};
    const std::wstring folder = path.substr(0, separator);
    return folder.size() == 2 && folder[1] == L':' ? folder + L"\\" : folder;
}

std::wstring OwnFolderPath()
{
    return FolderOfFull(FullPath(OwnFile()));
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

ObjectSecurity::Kind KindOf(HANDLE handle, const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        Raise(GetLastError(), "cannot read what " + path + " is");
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return ObjectSecurity::Kind::Other;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return ObjectSecurity::Kind::Folder;
    return information.nNumberOfLinks == 1 ? ObjectSecurity::Kind::PlainFile : ObjectSecurity::Kind::Other;
}

// The owner and the access list of the object open at handle. An entry of a kind that names no plain SID
// (an object's or a condition's) is taken as granting everything to someone else.
ObjectSecurity SecurityOfHandle(HANDLE handle, const std::string& path)
{
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error =
        GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &list, nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        Raise(error, "cannot read who may change " + path);
    const std::unique_ptr<void, LocalFreer> own(descriptor);
    ObjectSecurity security;
    security.Is = KindOf(handle, path);
    security.Owner = win32::Narrow(SidText(owner));
    security.HasAccessList = list != nullptr;
    for (DWORD index = 0; list != nullptr && index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(list, index, &entry))
            Raise(GetLastError(), "cannot read who may change " + path);
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        AccessEntry access;
        access.InheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            const auto* plain = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
            access.Allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
            access.Mask = plain->Mask;
            access.Sid = win32::Narrow(SidText(const_cast<DWORD*>(&plain->SidStart)));
        } else {
            access.Allows = header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                            header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
                            header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
            access.Mask = 0xFFFFFFFF;
            access.Sid = "an entry of type " + std::to_string(header->AceType);
        }
        security.Entries.push_back(std::move(access));
    }
    return security;
}

// A security descriptor that lets only this user and the administrators at an object.
struct UserAndAdministrators
{
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    SECURITY_ATTRIBUTES Attributes{};

    UserAndAdministrators()
    {
        const std::wstring sddl = L"D:P(A;;GA;;;" + UserSid() + L")(A;;GA;;;BA)";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &Descriptor,
                                                                  nullptr))
            Raise(GetLastError(), "cannot describe the channel's security");
        Attributes = {sizeof Attributes, Descriptor, FALSE};
    }
    ~UserAndAdministrators() { LocalFree(Descriptor); }
    UserAndAdministrators(const UserAndAdministrators&) = delete;
    UserAndAdministrators& operator=(const UserAndAdministrators&) = delete;
};

constexpr wchar_t kChannelPrefix[] = L"\\\\.\\pipe\\MorvelT_actual-elevated-";
constexpr std::size_t kChannelLength = 32;

// 128 random bits in hexadecimal: no other program guesses the channel's name before the copy opens it.
std::string NewChannelName()
{
    unsigned char bytes[kChannelLength / 2];
    if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        Raise(ERROR_GEN_FAILURE, "cannot draw a name for the channel to the copy with administrator rights");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    for (const unsigned char byte : bytes) {
        name += kHex[byte >> 4];
        name += kHex[byte & 0xF];
    }
    return name;
}

bool IsChannelName(const std::string& name)
{
    return name.size() == kChannelLength && name.find_first_not_of("0123456789abcdef") == std::string::npos;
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

// The asking run's end of the channel: it waits for the copy to connect, checks that the one connected is
// that copy, hands it the environment and reads its record, one step after another as each ends, while the
// thread serves its windows.
class AskingChannel
{
  public:
    AskingChannel(const std::string& name, std::string environment)
        : environment_(std::move(environment)), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        if (!event_)
            Raise(GetLastError(), "cannot make the channel to the copy with administrator rights");
        UserAndAdministrators security;
        pipe_.reset(CreateNamedPipeW(
            (kChannelPrefix + win32::Widen(name)).c_str(),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            kHandoverMessageMaximum, kHandoverMessageMaximum, 0, &security.Attributes));
        if (pipe_.get() == INVALID_HANDLE_VALUE) {
            pipe_.release();
            Raise(GetLastError(), "cannot make the channel to the copy with administrator rights");
        }
        overlapped_.hEvent = event_.get();
    }
    ~AskingChannel() { Stop(); }
    AskingChannel(const AskingChannel&) = delete;
    AskingChannel& operator=(const AskingChannel&) = delete;

    // Begins the wait for the copy, whose process is copy.
    void Start(HANDLE copy)
    {
        copy_ = copy;
        step_ = Step::Connecting;
        if (ConnectNamedPipe(pipe_.get(), &overlapped_) || GetLastError() == ERROR_PIPE_CONNECTED)
            SetEvent(event_.get());
        else if (GetLastError() != ERROR_IO_PENDING)
            step_ = Step::Done;
    }
    bool Waiting() const { return step_ != Step::Done; }
    HANDLE Event() const { return event_.get(); }

    // Takes the step that ended, and begins the next.
    void Advance()
    {
        DWORD transferred = 0;
        const bool ended = GetOverlappedResult(pipe_.get(), &overlapped_, &transferred, FALSE) != FALSE;
        ResetEvent(event_.get());
        if (!ended || step_ == Step::Done) {
            step_ = Step::Done;
            return;
        }
        switch (step_) {
        case Step::Connecting: {
            ULONG client = 0;
            // Another program of this user that opened the channel first gets nothing.
            if (!GetNamedPipeClientProcessId(pipe_.get(), &client) || client != GetProcessId(copy_)) {
                step_ = Step::Done;
                return;
            }
            step_ = Step::Handing;
            Begin(WriteFile(pipe_.get(), environment_.data(), static_cast<DWORD>(environment_.size()),
                            nullptr, &overlapped_));
            return;
        }
        case Step::Handing:
            step_ = Step::Reading;
            buffer_.assign(kHandoverMessageMaximum, '\0');
            Begin(ReadFile(pipe_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr,
                           &overlapped_));
            return;
        case Step::Reading:
            buffer_.resize(transferred);
            record_ = UnpackRecord(buffer_);
            step_ = Step::Done;
            return;
        case Step::Done:
            return;
        }
    }

    // After the copy's end: the record, when it came whole.
    std::optional<std::string> Finish()
    {
        if (step_ == Step::Reading && WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0)
            Advance();
        Stop();
        return record_;
    }

  private:
    enum class Step { Connecting, Handing, Reading, Done };

    void Begin(BOOL started)
    {
        if (started)
            SetEvent(event_.get());
        else if (GetLastError() != ERROR_IO_PENDING)
            step_ = Step::Done;
    }

    // Ends what is under way, so that nothing writes to the buffer after this.
    void Stop()
    {
        if (step_ != Step::Done) {
            DWORD transferred = 0;
            CancelIoEx(pipe_.get(), &overlapped_);
            GetOverlappedResult(pipe_.get(), &overlapped_, &transferred, TRUE);
            step_ = Step::Done;
        }
    }

    std::string environment_;
    OwnedHandle event_;
    OwnedHandle pipe_;
    OVERLAPPED overlapped_{};
    HANDLE copy_ = nullptr;
    Step step_ = Step::Done;
    std::string buffer_;
    std::optional<std::string> record_;
};

// What the variables of kRunEnvironmentNames hold in this process.
std::string EnvironmentMessage()
{
    HandedEnvironment environment;
    for (const std::string_view name : kRunEnvironmentNames)
        if (std::optional<std::string> value = EnvironmentVariable(name))
            environment.emplace_back(std::string(name), std::move(*value));
    return PackEnvironment(environment);
}

// Waits for the copy while the channel's steps go on and the thread's windows get their messages, as the
// message loop would give them; a request to end the loop is put back for the loop to take.
void WaitServingMessages(HANDLE process, AskingChannel& channel)
{
    bool quit = false;
    int quitCode = 0;
    for (;;) {
        const HANDLE handles[] = {channel.Event(), process};
        const DWORD count = channel.Waiting() ? 2 : 1;
        const DWORD woke = MsgWaitForMultipleObjects(count, channel.Waiting() ? handles : handles + 1, FALSE,
                                                     INFINITE, QS_ALLINPUT);
        if (count == 2 && woke == WAIT_OBJECT_0) {
            channel.Advance();
            continue;
        }
        if (woke != WAIT_OBJECT_0 + count)
            break;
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

// Waits at most timeout for the step under way on file, which is cancelled when it does not end in time.
// The bytes it moved, or nothing.
std::optional<DWORD> AwaitStep(HANDLE file, OVERLAPPED& overlapped, BOOL started, DWORD timeout)
{
    if (!started && GetLastError() != ERROR_IO_PENDING)
        return std::nullopt;
    if (WaitForSingleObject(overlapped.hEvent, timeout) != WAIT_OBJECT_0)
        CancelIoEx(file, &overlapped);
    DWORD transferred = 0;
    if (!GetOverlappedResult(file, &overlapped, &transferred, TRUE))
        return std::nullopt;
    return transferred;
}

BOOL CALLBACK HideShown(HWND window, LPARAM)
{
    if (IsWindowVisible(window))
        ShowWindow(window, SW_HIDE);
    return TRUE;
}

} // namespace

void Win32AdministratorRights::HandleCloser::operator()(void* handle) const
{
    CloseHandle(handle);
}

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

std::string Win32AdministratorRights::OwnFolder()
{
    return win32::Narrow(OwnFolderPath());
}

std::string Win32AdministratorRights::BesideOwnFile(const std::string& name)
{
    const std::wstring folder = OwnFolderPath();
    return win32::Narrow(folder + (folder.ends_with(L'\\') ? L"" : L"\\") + win32::Widen(name));
}

bool Win32AdministratorRights::InOwnFolder(const std::string& path)
{
    try {
        return SamePath(FolderOfFull(FullPath(win32::Widen(path))), OwnFolderPath());
    } catch (const std::system_error&) { // no own file: nothing lies beside it
        return false;
    }
}

ObjectSecurity Win32AdministratorRights::SecurityOf(const std::string& path)
{
    const OwnedHandle handle(CreateFileW(win32::Widen(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE)
        Raise(GetLastError(), "cannot open " + path);
    return SecurityOfHandle(handle.get(), path);
}

GuardedFile Win32AdministratorRights::ReadGuarded(const std::string& path, std::size_t maximum)
{
    // Shared for reading only: nobody changes the file while it is read.
    const OwnedHandle handle(CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | READ_CONTROL,
                                         FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE)
        Raise(GetLastError(), "cannot open " + path);
    GuardedFile file{SecurityOfHandle(handle.get(), path), {}};
    if (file.Security.Is != ObjectSecurity::Kind::PlainFile)
        return file;
    file.Content.assign(maximum + 1, '\0');
    DWORD read = 0;
    if (!ReadFile(handle.get(), file.Content.data(), static_cast<DWORD>(file.Content.size()), &read, nullptr))
        Raise(GetLastError(), "cannot read " + path);
    if (read > maximum)
        Raise(ERROR_FILE_TOO_LARGE,
              "cannot read " + path + ": it is longer than " + std::to_string(maximum) + " bytes");
    file.Content.resize(read);
    return file;
}

AdministratorCopy Win32AdministratorRights::RunCopy(const std::vector<std::string>& arguments)
{
    const std::wstring program = OwnFile();
    const std::wstring folder = OwnFolderPath();
    const std::string channelName = NewChannelName();
    AskingChannel channel(channelName, EnvironmentMessage());
    std::vector<std::string> items{kAdministratorCopyOption, channelName};
    items.insert(items.end(), arguments.begin(), arguments.end());
    const std::wstring parameters = CommandLineOf(items);

    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    // The prompt belongs to the window the user sees.
    start.hwnd = GetActiveWindow();
    start.lpVerb = L"runas";
    start.lpFile = program.c_str();
    start.lpParameters = parameters.c_str();
    start.lpDirectory = folder.c_str();
    start.nShow = SW_SHOWNORMAL;
    AdministratorCopy copy;
    if (!ShellExecuteExW(&start)) {
        const DWORD error = GetLastError();
        if (error != ERROR_CANCELLED)
            Raise(error, "cannot start a copy with administrator rights");
        copy.Declined = true;
        return copy;
    }
    const OwnedHandle process(start.hProcess);
    channel.Start(process.get());
    // Two windows of one launcher would confuse the user: this one stays hidden to the end of the run.
    EnumThreadWindows(GetCurrentThreadId(), &HideShown, 0);
    WaitServingMessages(process.get(), channel);
    GetExitCodeProcess(process.get(), &copy.ExitStatus);
    copy.Record = channel.Finish();
    return copy;
}

void Win32AdministratorRights::JoinAskingRun(const std::string& name)
{
    // Only a name of the form the asking run draws: no path, no other program's pipe.
    if (!IsChannelName(name))
        throw std::invalid_argument("the channel \"" + name + "\" is not one that a launcher makes");
    const std::string shown = "the channel to the run that asked for administrator rights";
    // As a client that lets the other end identify it but never act in its name.
    OwnedHandle pipe(CreateFileW(
        (kChannelPrefix + win32::Widen(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
        OPEN_EXISTING, FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe.get() == INVALID_HANDLE_VALUE) {
        pipe.release();
        Raise(GetLastError(), "cannot open " + shown);
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr))
        Raise(GetLastError(), "cannot open " + shown);
    const OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        Raise(GetLastError(), "cannot open " + shown);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    std::string message(kHandoverMessageMaximum, '\0');
    const std::optional<DWORD> read = AwaitStep(
        pipe.get(), overlapped,
        ReadFile(pipe.get(), message.data(), static_cast<DWORD>(message.size()), nullptr, &overlapped),
        30000);
    if (!read)
        Raise(GetLastError(), "cannot read the environment from " + shown);
    message.resize(*read);
    const HandedEnvironment environment = UnpackEnvironment(message);
    // The variables this run reads are the asking run's, set or not, never those the system gave this copy.
    for (const std::string_view wanted : kRunEnvironmentNames) {
        const auto handed = std::find_if(environment.begin(), environment.end(),
                                         [&](const auto& variable) { return variable.first == wanted; });
        const std::wstring value =
            handed == environment.end() ? std::wstring() : win32::Widen(handed->second);
        if (!SetEnvironmentVariableW(win32::Widen(wanted).c_str(),
                                     handed == environment.end() ? nullptr : value.c_str()))
            Raise(GetLastError(),
                  "cannot take the environment of the run that asked for administrator rights");
    }
    const std::wstring folder = OwnFolderPath();
    if (!SetCurrentDirectoryW(folder.c_str()))
        Raise(GetLastError(), "cannot enter the folder " + win32::Narrow(folder));
    channel_.reset(pipe.release());
}

void Win32AdministratorRights::TellAskingRun(const std::string& record)
{
    if (!channel_)
        Raise(ERROR_INVALID_HANDLE, "no channel to the run that asked for administrator rights");
    const OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        Raise(GetLastError(), "cannot tell the record to the run that asked for administrator rights");
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    const std::string message = PackRecord(record);
    const std::optional<DWORD> written = AwaitStep(
        channel_.get(), overlapped,
        WriteFile(channel_.get(), message.data(), static_cast<DWORD>(message.size()), nullptr, &overlapped),
        30000);
    if (written != message.size())
        Raise(GetLastError(), "cannot tell the record to the run that asked for administrator rights");
}

} // namespace morvel
