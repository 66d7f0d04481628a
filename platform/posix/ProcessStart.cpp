#include "platform/posix/ProcessStart.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace morvel::posix {

namespace {

// Copies of the entries, since a change to the environment may reuse the memory of the ones it replaces.
std::vector<std::string> keptEntries;
std::vector<char*> keptEnvironment;

void KeepEnvironment()
{
    if (!keptEnvironment.empty())
        return;
    for (char** entry = environ; entry && *entry; ++entry)
        keptEntries.emplace_back(*entry);
    for (std::string& entry : keptEntries)
        keptEnvironment.push_back(entry.data());
    keptEnvironment.push_back(nullptr);
}

} // namespace

char* const* StartEnvironment()
{
    return keptEnvironment.empty() ? environ : keptEnvironment.data();
}

void SettleProcessStart()
{
    KeepEnvironment();
    for (int standard = 0; standard <= 2; ++standard) {
        if (::fcntl(standard, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // open takes the lowest free number, which is this one: those below it are open already.
        const int opened = ::open("/dev/null", standard == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != standard)
            ::close(opened);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace morvel::posix
