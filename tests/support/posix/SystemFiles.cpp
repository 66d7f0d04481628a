#include "tests/support/SystemFiles.h"

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace morvel::test {

// A file is never held so here: the nearest error, for the tables that are the same everywhere.
std::error_code HeldFileError()
{
    return {EBUSY, std::generic_category()};
}

void LeaveHeldFileError()
{
    errno = EBUSY;
}

const bool CanLinkFolders = true;

const bool FileSizeLimit::Available = true;

struct FileSizeLimit::Saved
{
    rlimit limit{};
    void (*handler)(int) = nullptr;
};

// Going over the limit raises SIGXFSZ, which would end the tests: it is ignored, so that the write fails
// with EFBIG instead.
FileSizeLimit::FileSizeLimit(std::uint64_t bytes) : saved_(std::make_unique<Saved>())
{
    ::getrlimit(RLIMIT_FSIZE, &saved_->limit);
    saved_->handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_->limit;
    lowered.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &lowered);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &saved_->limit);
    std::signal(SIGXFSZ, saved_->handler);
}

} // namespace morvel::test
