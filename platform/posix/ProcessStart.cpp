#include "platform/posix/ProcessStart.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace morvel::posix {

void SettleProcessStart()
{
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
