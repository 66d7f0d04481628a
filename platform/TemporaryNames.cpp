/*
 * Splits paths and recognises temporary names by their text alone, without touching the disk.
 */
#include "platform/TemporaryNames.h"

#include <algorithm>

namespace morvel {

std::string FolderOf(const std::string& path, std::string_view separators)
{
    const auto slash = path.find_last_of(separators);
    if (slash == std::string::npos)
        return ".";
    // A separator at the very start is the root and is kept: "/tool" gives "/", while "/opt/tool"
    // gives "/opt".
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string NameOf(const std::string& path, std::string_view separators)
{
    const auto slash = path.find_last_of(separators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TemporaryPrefix(const std::string& programName)
{
    return "." + programName + ".new-";
}

bool IsNumberedName(const std::string& name, const std::string& prefix)
{
    if (!name.starts_with(prefix))
        return false;
    // Cannot wrap below zero, since name is known to start with prefix.
    const auto digits = name.size() - prefix.size();
    return digits >= 1 && digits <= 10 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool IsUnfinishedWholeFile(const std::string& name, const std::string& prefix)
{
    constexpr std::string_view kWriting = ".write-";
    if (!name.starts_with("." + prefix))
        return false;
    // The last marker counts, as the file's own name may contain one. With prefix "a",
    // ".a.json.write-12" has it at 7, past the leading ".a", and "12" passes as the number.
    const std::size_t writing = name.rfind(kWriting);
    return writing != std::string::npos && writing > prefix.size() &&
           IsNumberedName(name.substr(writing), std::string(kWriting));
}

} // namespace morvel
