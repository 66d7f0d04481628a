#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvel {

// One entry of a file's or folder's access list, as Windows keeps it: a SID (as SDDL writes it, "S-1-5-18")
// granted or denied the rights in Mask.
struct AccessEntry
{
    bool Allows = true;
    std::string Sid;
    std::uint32_t Mask = 0;
    bool InheritOnly = false; // only passed on to what the folder will hold: no right on the object itself
};

// What a file or folder is and who may change it.
struct ObjectSecurity
{
    enum class Kind { PlainFile, Folder, Other }; // Other: a link, a reparse point, a file of several names

    Kind Is = Kind::Other;
    std::string Owner;          // SID; its owner may always rewrite the access list
    bool HasAccessList = false; // without one, everybody may do everything
    std::vector<AccessEntry> Entries;
};

// The SIDs that may change what a copy with administrator rights trusts: the Administrators group, the
// system and the installer service (TrustedInstaller).
bool IsAdministratorSid(const std::string& sid);

// Why someone but the administrators may change the object or what it holds (write, append, add or remove
// a file or folder in it, delete it, or change its access list or owner), in words such as "its owner
// S-1-5-21-1-2-3-1001 is not an administrator" or "S-1-5-32-545 may change it"; nothing when only the
// administrators may.
std::optional<std::string> WhyOthersMayChange(const ObjectSecurity& security);

} // namespace morvel
