#pragma once

#include "platform/ObjectSecurity.h"

#include <optional>
#include <string>
#include <vector>

namespace morvel {

// The option a copy of the launcher started with administrator rights gets before the run's own
// arguments: "--elevated-update CHANNEL", the name of the channel the run that asked for it made.
inline constexpr char kAdministratorCopyOption[] = "--elevated-update";

// The file beside the launcher's own that holds the minisign public key of the releases a copy with
// administrator rights installs, as minisign writes a .pub file; the installer puts it there.
inline constexpr char kReleaseKeyFileName[] = "MorvelT_actual.pub";

// How a copy with administrator rights ended.
struct AdministratorCopy
{
    bool Declined = false;             // the user declined to give the rights: nothing was started
    unsigned long ExitStatus = 0;      // the copy's own
    std::optional<std::string> Record; // what it told through the channel; nothing when it told nothing
};

// A small file read whole, with what it is and who may change it, both from the one file opened.
struct GuardedFile
{
    ObjectSecurity Security;
    std::string Content;
};

// Where a program lies in a folder that only administrators may write (on Windows, a program installed for
// all users), the run asks a copy of itself with administrator rights to do the update. This is what the
// run needs to know and do for that; on a system without such copies the run never asks.
class AdministratorRights
{
  public:
    virtual ~AdministratorRights() = default;

    // Whether this process's user may add a file to the folder of target and remove target (when it
    // exists). True when the system cannot tell: the run then finds out by trying. Never raises.
    virtual bool MayReplace(const std::string& target) = 0;
    // Whether this process holds administrator rights already; never raises.
    virtual bool Elevated() = 0;
    // The folder that holds this program's own file, absolute, and the absolute path of name in it. Raise
    // std::system_error when that file cannot be found.
    virtual std::string OwnFolder() = 0;
    virtual std::string BesideOwnFile(const std::string& name) = 0;
    // Whether path, relative to the working folder, lies in the folder that holds this program's own file;
    // false when the system cannot tell. Never raises.
    virtual bool InOwnFolder(const std::string& path) = 0;
    // Who may change the folder at path. Raises std::system_error when its security cannot be read.
    virtual ObjectSecurity SecurityOf(const std::string& path) = 0;
    // The file at path, read whole when it holds at most maximum bytes. Raises std::system_error when it
    // cannot be opened or read, or is longer.
    virtual GuardedFile ReadGuarded(const std::string& path, std::size_t maximum) = 0;

    // Starts a copy of this program with administrator rights, once the user has agreed, with
    // kAdministratorCopyOption, the name of a channel made for it here (which only this user and the
    // administrators may open) and arguments, in the folder that holds this program's own file; hands it
    // the variables of kRunEnvironmentNames through the channel, and waits for its end and its record. This
    // process's windows stay hidden meanwhile (the copy shows its own) and their messages are served.
    // Raises std::system_error when the copy cannot be started for another reason than the user's no.
    virtual AdministratorCopy RunCopy(const std::vector<std::string>& arguments) = 0;

    // In the copy: connects to the channel the asking run made (a name of the form RunCopy makes, nothing
    // else), takes the variables of kRunEnvironmentNames it hands over in place of this process's own, and
    // makes the folder that holds this program's own file the working folder. Raises on failure.
    virtual void JoinAskingRun(const std::string& channel) = 0;
    // In the copy: tells record to the asking run through the channel. Raises std::system_error on failure.
    virtual void TellAskingRun(const std::string& record) = 0;
};

} // namespace morvel
