/*
 * Copies the environment, then puts the standard descriptors and SIGPIPE in order, before the rest
 * of the program runs.
 */
#include "platform/posix/ProcessStart.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

extern char** environ;

namespace morvel::posix {

StartEnvironment::StartEnvironment()
{
    for (char** entry = environ; entry && *entry; ++entry)
        entries_.emplace_back(*entry);
}

std::vector<char*> StartEnvironment::Entries()
{
    std::vector<char*> pointers;
    // The pointers lead into entries_ itself, so nothing is allocated for the caller to free.
    for (std::string& entry : entries_)
        pointers.push_back(entry.data());
    // posix_spawn finds the end of the list by this null.
    pointers.push_back(nullptr);
    return pointers;
}

StartEnvironment SettleProcessStart()
{
    StartEnvironment given;
    for (int standard = 0; standard <= 2; ++standard) {
        // Only EBADF means closed; an open descriptor is left as it is.
        if (::fcntl(standard, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // open takes the lowest free number, which is this one: those below it are open already.
        const int opened = ::open("/dev/null", standard == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != standard)
            ::close(opened);
    }
    std::signal(SIGPIPE, SIG_IGN);
    return given;
}

} // namespace morvel::posix
