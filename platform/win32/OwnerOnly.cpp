#include "platform/win32/OwnerOnly.h"

#include "platform/win32/SameFile.h"
#include "platform/win32/SystemText.h"

#include <aclapi.h>
#include <sddl.h>

#include <system_error>

namespace morvel::win32 {
namespace {

[[noreturn]] void Raise(DWORD error, const std::string& what)
{
    throw std::system_error(ErrorCode(error), what);
}

// The user of this process as SDDL writes a SID.
std::wstring UserSidText()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        Raise(GetLastError(), "cannot read this process's user");
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    const std::unique_ptr<unsigned char[]> user(new unsigned char[size]);
    wchar_t* text = nullptr;
    const bool read = GetTokenInformation(token, TokenUser, user.get(), size, &size) &&
                      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &text);
    const DWORD error = GetLastError();
    CloseHandle(token);
    if (!read)
        Raise(error, "cannot read this process's user");
    const std::wstring sid(text);
    LocalFree(text);
    return sid;
}

} // namespace

OwnerOnlySecurity::OwnerOnlySecurity()
{
    // Protected ("P"): nothing is inherited from the folder.
    const std::wstring sddl = L"D:P(A;;FA;;;" + UserSidText() + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        Raise(GetLastError(), "cannot describe a file for this user alone");
    descriptor_.reset(descriptor);
    attributes_ = {sizeof attributes_, descriptor, FALSE};
}

namespace {

// A handle on the file open as file, by its name path, that may change its access list.
HANDLE OpenToChange(HANDLE file, const std::string& path, const std::string& what)
{
    const HANDLE changer = OpenSameFile(file, path, READ_CONTROL | WRITE_DAC,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (changer == INVALID_HANDLE_VALUE)
        Raise(GetLastError(), what);
    return changer;
}

// A file system without access lists (FAT on a memory stick) has nothing to set.
bool KeepsNoAccessLists(DWORD error)
{
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

} // namespace

// Set as it stands, protected flag and all; SetSecurityInfo would merge the folder's entries in under
// Wine.
void OwnerOnlySecurity::Apply(HANDLE file, const std::string& path)
{
    const std::string what = "cannot make " + path + " this user's alone";
    const HANDLE changer = OpenToChange(file, path, what);
    const bool set = SetKernelObjectSecurity(changer, DACL_SECURITY_INFORMATION, descriptor_.get());
    const DWORD error = GetLastError();
    CloseHandle(changer);
    if (!set && !KeepsNoAccessLists(error))
        Raise(error, what);
}

void TakeFolderSecurity(HANDLE file, const std::string& path)
{
    const std::string what = "cannot give " + path + " the permissions of its folder";
    const HANDLE changer = OpenToChange(file, path, what);
    // An empty list, no longer protected: what is left are the entries the folder passes on.
    ACL empty{};
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    const DWORD error = SetSecurityInfo(changer, SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, &empty, nullptr);
    CloseHandle(changer);
    if (error != ERROR_SUCCESS && !KeepsNoAccessLists(error))
        Raise(error, what);
}

} // namespace morvel::win32
