#include "platform/posix/PosixAdministratorRights.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace morvel {
namespace {

[[noreturn]] void NoCopies()
{
    throw std::system_error(ENOTSUP, std::generic_category(),
                            "no copy with administrator rights is started on this system");
}

} // namespace

bool PosixAdministratorRights::Elevated()
{
    return geteuid() == 0;
}

AdministratorCopy PosixAdministratorRights::RunCopy(const std::vector<std::string>&)
{
    NoCopies();
}

void PosixAdministratorRights::EnterFolder(const std::string&)
{
    NoCopies();
}

void PosixAdministratorRights::WriteRecordFor(const std::string&, const std::string&)
{
    NoCopies();
}

} // namespace morvel
