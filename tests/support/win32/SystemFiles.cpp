#include "tests/support/SystemFiles.h"

#include "platform/win32/SystemText.h"

#include <windows.h>

namespace morvel::test {

// A region of the file locked by another program: one of the errors of a held file, and one that no run
// of this launcher causes itself.
std::error_code HeldFileError()
{
    return win32::ErrorCode(ERROR_LOCK_VIOLATION);
}

void LeaveHeldFileError()
{
    SetLastError(ERROR_LOCK_VIOLATION);
}

// Wine, where these tests run, makes neither symbolic links nor junctions to folders: it reports success
// for the one and refuses the other.
const bool CanLinkFolders = false;

// Windows has no limit on the size of the files one process writes, so no write is made to fail here.
const bool FileSizeLimit::Available = false;

struct FileSizeLimit::Saved
{
};

FileSizeLimit::FileSizeLimit(std::uint64_t) {}

FileSizeLimit::~FileSizeLimit() = default;

} // namespace morvel::test
