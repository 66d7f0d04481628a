#pragma once

#include "platform/AdministratorRights.h"

namespace morvel {

// Administrator rights on Windows: the access check of the process's token against the folder's and the
// program file's security, the token's elevation, and a copy started with the "runas" verb, whose
// prompt (User Account Control) the user answers.
class Win32AdministratorRights final : public AdministratorRights
{
  public:
    bool MayReplace(const std::string& target) override;
    bool Elevated() override;
    AdministratorCopy RunCopy(const std::vector<std::string>& arguments) override;
    void EnterFolder(const std::string& folder) override;
    void WriteRecordFor(const std::string& file, const std::string& record) override;
};

} // namespace morvel
