#pragma once

namespace morvel {

// What a run knows, before its GET, about the rights it has on the program file's folder.
struct ElevationFacts
{
    bool MayReplace = true;         // this user may add the new file to the folder and move the old one
    bool Elevated = false;          // the process holds administrator rights already
    bool Checked = false;           // the caller asked for a sha256: or minisign: check
    bool AdministratorCopy = false; // this run is the copy that another run asked for
};

enum class Elevation {
    UpdateHere,           // this process does the update with the rights it has
    AskAdministratorCopy, // a copy of the launcher with administrator rights does it
    RefuseUnchecked,      // it would need administrator rights, which only a checked download gets
};

// Who does the update. A copy never asks for another, so that a folder the administrator cannot write
// either ends in a failed update, not in a chain of prompts. Administrator rights write only a download
// the launcher can check.
Elevation DecideElevation(const ElevationFacts& facts);

// The failures of a run that needed administrator rights and did not get them, as the record words them.
extern const char kUncheckedForAllUsers[];
extern const char kAdministratorDeclined[];

} // namespace morvel
