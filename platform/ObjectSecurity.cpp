#include "platform/ObjectSecurity.h"

namespace morvel {
namespace {

// The rights that change a file or what a folder holds: on a file writing its data, its appended data, its
// extended attributes and attributes; on a folder adding a file or a folder and removing what it holds
// (the same bits); on either deleting it, rewriting its access list or taking it over; and the generic
// rights and MAXIMUM_ALLOWED, which include them.
constexpr std::uint32_t kChangingRights = 0x0002 | 0x0004 | 0x0010 | 0x0040 | 0x0100 | 0x00010000 |
                                          0x00040000 | 0x00080000 | 0x02000000 | 0x10000000 | 0x40000000;

} // namespace

bool IsAdministratorSid(const std::string& sid)
{
    return sid == "S-1-5-32-544" || sid == "S-1-5-18" ||
           sid == "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
}

std::optional<std::string> WhyOthersMayChange(const ObjectSecurity& security)
{
    if (!IsAdministratorSid(security.Owner))
        return "its owner " + (security.Owner.empty() ? std::string("(unknown)") : security.Owner) +
               " is not an administrator";
    if (!security.HasAccessList)
        return std::string("it has no access list, which lets everybody change it");
    for (const AccessEntry& entry : security.Entries)
        if (entry.Allows && !entry.InheritOnly && (entry.Mask & kChangingRights) != 0 &&
            !IsAdministratorSid(entry.Sid))
            return entry.Sid + " may change it";
    return std::nullopt;
}

} // namespace morvel
