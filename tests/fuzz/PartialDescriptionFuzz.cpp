// The description of a kept partial download, read from the disk: no crash, no undefined behaviour, and
// whatever it accepts names a file in the program's folder, counts fewer bytes than the file has, a file
// no longer than a download may be, and writes back to the same text.
#include "update/PartialDescription.h"

#include "download/HttpLimits.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto description = PartialDescription::Parse(text);
    if (!description)
        return 0;
    if (description->FileName.find_first_of("/\\") != std::string::npos || description->FileName == ".." ||
        description->Stored <= 0 || description->Stored >= description->Point.Length ||
        description->Point.Length > kDefaultMaximumBodySize || description->Text() != text)
        std::abort();
    return 0;
}
