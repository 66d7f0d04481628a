#pragma once

#include <string>

namespace morvel {

// What a run knows, before its GET, about the rights it has on the program file's folder.
struct ElevationFacts
{
    bool MayReplace = true;         // this user may add the new file to the folder and move the old one
    bool Elevated = false;          // the process holds administrator rights already
    bool AdministratorCopy = false; // this run is the copy that another run asked for
    bool InOwnFolder = false;       // the program file lies in the folder that holds the launcher's own file
    bool KeyTrusted = false;        // the installer's release key is there and only administrators may change
                                    // it or that folder (ReadInstallerKey)
};

enum class Elevation {
    UpdateHere,             // this process does the update with the rights it has
    AskAdministratorCopy,   // a copy of the launcher with administrator rights does it
    RefuseOutsideOwnFolder, // it would need a copy, which updates only the program beside the launcher
    RefuseWithoutKey, // it would need a copy, which installs only releases signed with the installer's key
};

// Who does the update. A copy never asks for another, so that a folder the administrator cannot write
// either ends in a failed update, not in a chain of prompts. A copy is asked for only where it can do its
// work safely: the program file lies beside the launcher, in a folder that only administrators may change
// (so no user can put a library or a key of their own beside it), with the installer's release key there,
// the one key whose signatures a copy installs.
Elevation DecideElevation(const ElevationFacts& facts);

// The failures of a run that needed administrator rights and did not get them, as the record words them.
extern const char kOutsideOwnFolder[];
std::string WithoutKey(const std::string& why); // why: the reason ReadInstallerKey gave
extern const char kAdministratorDeclined[];

} // namespace morvel
