#include "platform/win32/OwnerOnly.h"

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

// Sets the access list of the file open as file, through a handle of its own that may change it.
void SetAccessList(HANDLE file, SECURITY_INFORMATION protection, ACL* list, const std::string& what)
{
    const HANDLE changer =
        ReOpenFile(file, READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (changer == INVALID_HANDLE_VALUE)
        Raise(GetLastError(), what);
    const DWORD error = SetSecurityInfo(changer, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protection,
                                        nullptr, nullptr, list, nullptr);
    CloseHandle(changer);
    // A file system without access lists (FAT on a memory stick) has nothing to set.
    if (error != ERROR_SUCCESS && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION)
        Raise(error, what);
}

} // namespace

void OwnerOnlySecurity::Apply(HANDLE file, const std::string& path)
{
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ACL* list = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor_.get(), &present, &list, &defaulted) || !present)
        Raise(GetLastError(), "cannot make " + path + " this user's alone");
    SetAccessList(file, PROTECTED_DACL_SECURITY_INFORMATION, list,
                  "cannot make " + path + " this user's alone");
}

void TakeFolderSecurity(HANDLE file, const std::string& path)
{
    // An empty list, no longer protected: what is left are the entries the folder passes on.
    ACL empty{};
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    SetAccessList(file, UNPROTECTED_DACL_SECURITY_INFORMATION, &empty,
                  "cannot give " + path + " the permissions of its folder");
}

} // namespace morvel::win32
