/*
 * Decides from the facts of a run which process does the update, and holds the wording for runs
 * that end without administrator rights.
 */
#include "update/ElevationDecision.h"

namespace morvel {

const char kOutsideOwnFolder[] =
    "this user cannot replace the program file, and a copy with administrator rights updates only a program "
    "in the launcher's own folder, so administrator rights were not asked for";
const char kAdministratorDeclined[] = "the user declined to give administrator rights for the update";

std::string WithoutKey(const std::string& why)
{
    return "this user cannot replace the program file, and an update of a program installed for all users "
           "needs the installer's release key beside the launcher, which only administrators may change (" +
           why + "), so administrator rights were not asked for";
}

Elevation DecideElevation(const ElevationFacts& facts)
{
    // Any one of these settles it, so the folder and the key count only for an ordinary run that
    // cannot replace the file.
    if (facts.MayReplace || facts.Elevated || facts.AdministratorCopy)
        return Elevation::UpdateHere;
    // Asked before the key: when both are wanting, the folder is the reason given.
    if (!facts.InOwnFolder)
        return Elevation::RefuseOutsideOwnFolder;
    return facts.KeyTrusted ? Elevation::AskAdministratorCopy : Elevation::RefuseWithoutKey;
}

} // namespace morvel
