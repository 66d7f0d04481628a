#include "download/ShownUrl.h"

namespace morvel {

std::string ShownUrl(std::string_view url)
{
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::string(url);
    const auto authorityStart = schemeEnd + 3;
    // The client reads a "\" as a "/" (see ParseUrl), so it ends the authority here too.
    const auto authorityEnd = url.find_first_of("/\\?#", authorityStart);
    const std::string_view authority = url.substr(
        authorityStart, authorityEnd == std::string_view::npos ? url.npos : authorityEnd - authorityStart);
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    const auto colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos || colon + 1 == at)
        return std::string(url); // no password, or an empty one: nothing to hide
    return std::string(url.substr(0, authorityStart + colon + 1)) + "***" +
           std::string(url.substr(authorityStart + at));
}

} // namespace morvel
