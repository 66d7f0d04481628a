#pragma once

#include "platform/AdministratorRights.h"

#include <memory>

namespace morvel {

// Administrator rights on Windows: the access check of the process's token against the folder's and the
// program file's security, the token's elevation, a copy started with the "runas" verb, whose prompt
// (User Account Control) the user answers, and a named pipe between the two, which the asking run makes
// under a random name, open to this user and the administrators on this machine only.
class Win32AdministratorRights final : public AdministratorRights
{
  public:
    bool MayReplace(const std::string& target) override;
    bool Elevated() override;
    std::string OwnFolder() override;
    std::string BesideOwnFile(const std::string& name) override;
    bool InOwnFolder(const std::string& path) override;
    ObjectSecurity SecurityOf(const std::string& path) override;
    GuardedFile ReadGuarded(const std::string& path, std::size_t maximum) override;
    AdministratorCopy RunCopy(const std::vector<std::string>& arguments) override;
    void JoinAskingRun(const std::string& channel) override;
    void TellAskingRun(const std::string& record) override;

  private:
    struct HandleCloser
    {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, HandleCloser> channel_; // in a copy: its end of the channel to the asking run
};

} // namespace morvel
