#pragma once

#include "platform/AdministratorRights.h"

namespace morvel {

// A program here is updated with the rights of the user who runs it: no copy is ever asked for, and a
// folder that cannot be written fails the update as any other write does.
class PosixAdministratorRights final : public AdministratorRights
{
  public:
    bool MayReplace(const std::string&) override { return true; }
    bool Elevated() override;
    std::string OwnFolder() override;
    std::string BesideOwnFile(const std::string& name) override;
    bool InOwnFolder(const std::string&) override { return false; }
    ObjectSecurity SecurityOf(const std::string& path) override;
    GuardedFile ReadGuarded(const std::string& path, std::size_t maximum) override;
    AdministratorCopy RunCopy(const std::vector<std::string>& arguments) override;
    void JoinAskingRun(const std::string& channel) override;
    void TellAskingRun(const std::string& record) override;
};

} // namespace morvel
