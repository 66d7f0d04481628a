// The launcher as it runs for a user without administrator rights, for the end-to-end runs under Wine,
// whose processes all hold them: the system's own services, but for a process that reports no elevation,
// for who owns a file, and for the environment a copy with administrator rights starts in. The access check
// of the folder, the copy's start with "runas" (which Wine grants without a prompt), the channel between the
// two and the wait are the system's.
#include "app/win32/CommandLine.h"
#include "app/win32/RunApplication.h"
#include "platform/Environment.h"
#include "platform/SystemServices.h"
#include "ui/win32/MainWindow.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <sddl.h>

#include <chrono>
#include <memory>

namespace {

// The SID of this process's user, as SDDL writes it; empty when it cannot be read.
std::string UserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<unsigned char[]> user(new unsigned char[size]);
    char* text = nullptr;
    std::string sid;
    if (GetTokenInformation(token, TokenUser, user.get(), size, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

class WithoutElevation final : public morvel::AdministratorRights
{
  public:
    explicit WithoutElevation(std::unique_ptr<morvel::AdministratorRights> system)
        : system_(std::move(system)), user_(UserSid())
    {
    }

    bool MayReplace(const std::string& target) override { return system_->MayReplace(target); }
    bool Elevated() override { return false; }
    std::string OwnFolder() override { return system_->OwnFolder(); }
    std::string BesideOwnFile(const std::string& name) override { return system_->BesideOwnFile(name); }
    bool InOwnFolder(const std::string& path) override { return system_->InOwnFolder(path); }
    morvel::ObjectSecurity SecurityOf(const std::string& path) override
    {
        return AsInstalled(system_->SecurityOf(path));
    }
    morvel::GuardedFile ReadGuarded(const std::string& path, std::size_t maximum) override
    {
        morvel::GuardedFile file = system_->ReadGuarded(path, maximum);
        file.Security = AsInstalled(std::move(file.Security));
        return file;
    }
    morvel::AdministratorCopy RunCopy(const std::vector<std::string>& arguments) override
    {
        return system_->RunCopy(arguments);
    }
    void JoinAskingRun(const std::string& channel) override { system_->JoinAskingRun(channel); }
    void TellAskingRun(const std::string& record) override { system_->TellAskingRun(record); }

  private:
    // Wine makes the user owner of every file, which it cannot change, and grants the owner the rights
    // that ownership brings (delete, rewrite the access list, take over): the file as an installer leaves
    // it, owned by the administrators. What the user may write (its mode) is shown as Wine has it.
    morvel::ObjectSecurity AsInstalled(morvel::ObjectSecurity security) const
    {
        if (security.Owner != user_)
            return security;
        security.Owner = "S-1-5-32-544";
        for (morvel::AccessEntry& entry : security.Entries)
            if (entry.Sid == user_ && (entry.Mask & 0x1F01FF) != 0x1F01FF)
                entry.Mask &= ~static_cast<std::uint32_t>(DELETE | WRITE_DAC | WRITE_OWNER);
        return security;
    }

    std::unique_ptr<morvel::AdministratorRights> system_;
    std::string user_;
};

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); // as the launcher does
    // Windows starts a copy with administrator rights in the environment the system keeps for the user,
    // not the one its caller had; Wine hands on the caller's. Without the variables a caller may set, the
    // copy has only what the asking run hands it.
    const std::vector<std::wstring> arguments = morvel::CommandLineArguments(GetCommandLineW());
    if (!arguments.empty() && arguments[0] == L"--elevated-update")
        for (const std::string_view name : morvel::kRunEnvironmentNames)
            SetEnvironmentVariableW(std::wstring(name.begin(), name.end()).c_str(), nullptr);
    return morvel::RunApplication(GetCommandLineW(), [](int argc, const char* const* argv) {
        morvel::SystemServices system = morvel::MakeSystemServices();
        system.Rights = std::make_unique<WithoutElevation>(std::move(system.Rights));
        return std::make_unique<morvel::MainWindow>(argc, argv, std::chrono::milliseconds(1000),
                                                    std::move(system));
    });
}
