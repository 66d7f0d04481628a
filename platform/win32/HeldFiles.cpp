/*
 * Tells a file that another program holds for a moment from one the process may not touch, and
 * repeats a step while the first is the case. A retry loop runs the caller's attempt, passes its
 * error to a predicate, and sleeps on a replaceable clock between tries. The usual predicate takes
 * sharing and lock violations as held at once, and checks a denied access against attributes and
 * security descriptors first. Doubt counts as held, so a wrong guess costs waiting time rather
 * than an early failure.
 */
#include "platform/win32/HeldFiles.h"

#include "platform/PathRules.h"
#include "platform/win32/SystemText.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace morvel::win32 {
namespace {

class SystemClock final : public HoldClock
{
  public:
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
    void Sleep(std::chrono::milliseconds wait) override { ::Sleep(static_cast<DWORD>(wait.count())); }
};

bool Exists(const std::string& path)
{
    // Failure for whatever reason counts as absence, so an object whose attributes cannot be read
    // denies nothing.
    return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// True unless the security descriptor of the object at path refuses the process token one of rights.
// A descriptor that cannot be read, or a check that cannot be made, refuses nothing: the step then waits
// as for a held file, and fails once the waits have run out.
bool Grants(const std::string& path, DWORD rights)
{
    const std::wstring name = Widen(path);
    const SECURITY_INFORMATION parts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    // This first call has no buffer and is expected to fail; it only fills in the size needed. A
    // size still 0 means that the descriptor cannot be read.
    GetFileSecurityW(name.c_str(), parts, nullptr, 0, &size);
    if (size == 0)
        return true;
    std::vector<unsigned char> descriptor(size);
    if (!GetFileSecurityW(name.c_str(), parts, descriptor.data(), size, &size))
        return true;
    HANDLE process = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process))
        return true;
    HANDLE token = nullptr;
    // AccessCheck takes only an impersonation token, and the process token is a primary one, hence
    // the copy and TOKEN_DUPLICATE above.
    const bool duplicated = DuplicateToken(process, SecurityImpersonation, &token) != FALSE;
    CloseHandle(process);
    if (!duplicated)
        return true;
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    // AccessCheck does not accept generic rights, so a caller's GENERIC_READ, for example, becomes
    // FILE_GENERIC_READ here.
    MapGenericMask(&rights, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    const bool checked = AccessCheck(descriptor.data(), token, rights, &mapping, &privileges, &privilegesSize,
                                     &granted, &allowed) != FALSE;
    CloseHandle(token);
    return !checked || allowed != FALSE;
}

bool Denied(const NeededAccess& need)
{
    // A folder where a file is to be opened, removed or replaced refuses for good.
    const DWORD attributes = GetFileAttributesW(Widen(need.Path).c_str());
    // AddTo is left out because its Path is itself a folder.
    if (need.Of != NeededAccess::Kind::AddTo && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return true;
    switch (need.Of) {
    case NeededAccess::Kind::AddTo:
        return Exists(need.Path) && !Grants(need.Path, FILE_ADD_FILE);
    case NeededAccess::Kind::Remove: {
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return false;
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return true;
        // Either right lets a name go: the file's own, or its folder's right to remove what it holds.
        return !Grants(need.Path, DELETE) && !Grants(ContainingFolderOf(need.Path), FILE_DELETE_CHILD);
    }
    case NeededAccess::Kind::Open:
        break;
    }
    return Exists(need.Path) && !Grants(need.Path, need.Rights);
}

} // namespace

HoldClock& SystemHoldClock()
{
    static SystemClock clock;
    return clock;
}

bool GenuinelyDenied(const std::vector<NeededAccess>& needs)
{
    return std::any_of(needs.begin(), needs.end(), Denied);
}

bool HeldWithoutSharingRemoval(const std::string& path)
{
    // With everything shared, a sharing violation must come from the other handle's refusal to
    // share removal. The flags let the probe open a link itself, not its target, and folders too.
    const HANDLE probe = CreateFileW(
        Widen(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return false;
    }
    // Other failures, such as a missing file or a denied access, do not count as held.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool IsHeldError(unsigned long error, const std::vector<NeededAccess>& needs)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return true;
    // Descriptors are read only for ERROR_ACCESS_DENIED. With needs empty, nothing explains the
    // denial, so it counts as held.
    return error == ERROR_ACCESS_DENIED && !GenuinelyDenied(needs);
}

HeldFileWaits::Outcome HeldFileWaits::Run(const std::string& step, const std::string& file,
                                          const std::function<bool(unsigned long)>& held,
                                          const std::function<unsigned long()>& attempt)
{
    const auto began = clock_.Now();
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds next = kFirstWait;
    Outcome outcome;
    for (;;) {
        outcome.Error = attempt();
        if (outcome.Error == 0 || !held(outcome.Error))
            break;
        // Checked after the attempt, so one more try always follows the last wait.
        if (waited >= kMostInAll) {
            outcome.StillHeld = true;
            break;
        }
        // The last wait is cut to fit the total: 50, 100, 200, 400 and 800 ms make 1550, thirteen
        // waits of 1000 make 14550, and the last is 450.
        const auto wait = std::min(next, kMostInAll - waited);
        clock_.Sleep(wait);
        waited += wait;
        next = std::min(next * 2, kLongestWait);
    }
    // Noted whether the step succeeded or not; the time is measured on the clock and includes the
    // attempts themselves.
    if (waited.count() > 0)
        notes_.push_back(
            {step, file, std::chrono::duration_cast<std::chrono::milliseconds>(clock_.Now() - began)});
    return outcome;
}

HeldFileWaits::Outcome HeldFileWaits::Run(const std::string& step, const std::string& file,
                                          const std::vector<NeededAccess>& needs,
                                          const std::function<unsigned long()>& attempt)
{
    return Run(
        step, file, [&needs](unsigned long error) { return IsHeldError(error, needs); }, attempt);
}

HeldFileError::HeldFileError(unsigned long error, const std::string& what)
    : std::system_error(ErrorCode(error), what),
      message_(what + ": the file was held by another program for " +
               std::to_string(HeldFileWaits::kMostInAll.count() / 1000) + " s")
{
}

} // namespace morvel::win32
