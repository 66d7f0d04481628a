#include "update/ElevationDecision.h"

namespace morvel {

const char kUncheckedForAllUsers[] =
    "this user cannot replace the program file, and an update of a program installed for all users needs a "
    "sha256: or minisign: check, so administrator rights were not asked for";
const char kAdministratorDeclined[] = "the user declined to give administrator rights for the update";

Elevation DecideElevation(const ElevationFacts& facts)
{
    if (facts.MayReplace || facts.Elevated || facts.AdministratorCopy)
        return Elevation::UpdateHere;
    return facts.Checked ? Elevation::AskAdministratorCopy : Elevation::RefuseUnchecked;
}

} // namespace morvel
