#pragma once

#include "update/MinisignSignature.h"

namespace morvel {

class AdministratorRights;

// The largest key file read: a minisign .pub file is two short lines.
inline constexpr std::size_t kInstallerKeyFileMaximum = 4096;

// The minisign public key of the releases a copy with administrator rights installs, from the file
// kReleaseKeyFileName that the installer put beside the launcher, as minisign writes a .pub file (an
// "untrusted comment:" line, then the key) or the key's line alone. It is taken only when the file is a
// plain file and it and the folder that holds it can be changed by the administrators alone: a key
// anyone else could change, or put there, would let them choose what is installed with administrator
// rights. Raises std::runtime_error naming the file and saying why it is not taken, std::system_error
// when it cannot be read.
MinisignKey ReadInstallerKey(AdministratorRights& rights);

} // namespace morvel
