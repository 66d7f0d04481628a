/*
 * Tells whether the process runs as root; every other request here, whatever its arguments, ends
 * in the same std::system_error with ENOTSUP.
 */
#include "platform/posix/PosixAdministratorRights.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace morvel {
namespace {

// Being noreturn, it lets the methods that promise a value end without a return statement.
[[noreturn]] void NoCopies()
{
    throw std::system_error(ENOTSUP, std::generic_category(),
                            "no copy with administrator rights is started on this system");
}

} // namespace

bool PosixAdministratorRights::Elevated()
{
    // The effective user counts, not the one who started the program: a set-user-ID root
    // executable is elevated too.
    return geteuid() == 0;
}

std::string PosixAdministratorRights::OwnFolder()
{
    NoCopies();
}

std::string PosixAdministratorRights::BesideOwnFile(const std::string&)
{
    NoCopies();
}

ObjectSecurity PosixAdministratorRights::SecurityOf(const std::string&)
{
    NoCopies();
}

GuardedFile PosixAdministratorRights::ReadGuarded(const std::string&, std::size_t)
{
    NoCopies();
}

AdministratorCopy PosixAdministratorRights::RunCopy(const std::vector<std::string>&)
{
    NoCopies();
}

void PosixAdministratorRights::JoinAskingRun(const std::string&)
{
    NoCopies();
}

void PosixAdministratorRights::TellAskingRun(const std::string&)
{
    NoCopies();
}

} // namespace morvel
