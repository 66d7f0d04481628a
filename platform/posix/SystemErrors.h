#pragma once

#include <cerrno>

// How the system's error numbers are read, where more than one part of the platform reads them.
namespace morvel::posix {

// The errors with which a connection ends without an orderly close: the peer reset or aborted it.
inline bool IsConnectionEnd(int error)
{
    return error == ECONNRESET || error == ECONNABORTED || error == EPIPE || error == ENOTCONN;
}

// The errors with which a kernel or a file system says it cannot splice these two descriptors.
inline bool IsSpliceRefused(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF;
}

} // namespace morvel::posix
