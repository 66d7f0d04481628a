// The launcher as it runs for a user without administrator rights, for the end-to-end runs under Wine,
// whose processes all hold them: the system's own services, but for a process that reports no elevation.
// The access check of the folder, the copy's start with "runas" (which Wine grants without a prompt), its
// record file and the wait are the system's.
#include "app/win32/RunApplication.h"
#include "platform/SystemServices.h"
#include "ui/win32/MainWindow.h"

#include <windows.h>

#include <chrono>
#include <memory>

namespace {

class WithoutElevation final : public morvel::AdministratorRights
{
  public:
    explicit WithoutElevation(std::unique_ptr<morvel::AdministratorRights> system)
        : system_(std::move(system))
    {
    }

    bool MayReplace(const std::string& target) override { return system_->MayReplace(target); }
    bool Elevated() override { return false; }
    morvel::AdministratorCopy RunCopy(const std::vector<std::string>& arguments) override
    {
        return system_->RunCopy(arguments);
    }
    void EnterFolder(const std::string& folder) override { system_->EnterFolder(folder); }
    void WriteRecordFor(const std::string& file, const std::string& record) override
    {
        system_->WriteRecordFor(file, record);
    }

  private:
    std::unique_ptr<morvel::AdministratorRights> system_;
};

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return morvel::RunApplication(GetCommandLineW(), [](int argc, const char* const* argv) {
        morvel::SystemServices system = morvel::MakeSystemServices();
        system.Rights = std::make_unique<WithoutElevation>(std::move(system.Rights));
        return std::make_unique<morvel::MainWindow>(argc, argv, std::chrono::milliseconds(1000),
                                                    std::move(system));
    });
}
