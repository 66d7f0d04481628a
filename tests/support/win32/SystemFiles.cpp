#include "tests/support/SystemFiles.h"

namespace morvel::test {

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
