#include "platform/HostNames.h"

#include <algorithm>
#include <string_view>

namespace morvel {

namespace {

// The rules of the public suffix list, UTF-8 as the list writes them. Names in cookies come as the
// server sends them, so only rules of plain ASCII ever match; the rest stand for the encoded forms
// that the list does not carry.
constexpr std::string_view Rules[] = {
#include "PublicSuffixRules.inc"
};

bool HasRule(std::string_view rule)
{
    return std::find(std::begin(Rules), std::end(Rules), rule) != std::end(Rules);
}

} // namespace

// The list's own algorithm, as libpsl runs it on other systems: a name is a public suffix when a rule
// names it, or a wildcard rule names its parent, and no exception rule names it. A name of one label
// is one by the list's implicit "*" rule.
bool IsPublicSuffix(const std::string& domain)
{
    if (domain.find('.') == std::string::npos)
        return true;
    if (HasRule("!" + domain))
        return false;
    if (HasRule(domain))
        return true;
    const auto dot = domain.find('.');
    return HasRule("*" + domain.substr(dot));
}

} // namespace morvel
