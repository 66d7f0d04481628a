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
    AdministratorCopy RunCopy(const std::vector<std::string>& arguments) override;
    void EnterFolder(const std::string& folder) override;
    void WriteRecordFor(const std::string& file, const std::string& record) override;
};

} // namespace morvel
