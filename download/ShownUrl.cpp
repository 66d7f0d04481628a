#include "download/ShownUrl.h"

namespace morvel {

std::string ShownUrl(std::string_view url)
{
    const auto separator = url.find("://");
    const std::size_t authorityStart = separator == std::string_view::npos ? 0 : separator + 3;
    const auto lastAt = url.rfind('@');
    if (lastAt == std::string_view::npos || lastAt < authorityStart)
        return std::string(url);
    // The client reads a "\" as a "/" (see ParseUrl), so it ends the authority here too.
    const auto authorityEnd = url.find_first_of("/\\?#", authorityStart);
    const std::string shownFrom = "***" + std::string(url.substr(lastAt));
    if (authorityEnd != std::string_view::npos && authorityEnd < lastAt)
        return std::string(url.substr(0, authorityStart)) + shownFrom;
    const auto colon = url.substr(0, lastAt).find(':', authorityStart);
    if (colon == std::string_view::npos || colon + 1 == lastAt)
        return std::string(url); // no password, or an empty one: nothing to hide
    return std::string(url.substr(0, colon + 1)) + shownFrom;
}

} // namespace morvel
