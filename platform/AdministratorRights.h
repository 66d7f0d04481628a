#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morvel {

// The option a copy of the launcher started with administrator rights gets before the run's own
// arguments: "--elevated-update RECORD_FILE FOLDER", the file it writes its record to and the working
// folder of the run that asked for it.
inline constexpr char kAdministratorCopyOption[] = "--elevated-update";

// How a copy with administrator rights ended.
struct AdministratorCopy
{
    bool Declined = false;             // the user declined to give the rights: nothing was started
    unsigned long ExitStatus = 0;      // the copy's own
    std::optional<std::string> Record; // what it wrote to its record file; nothing when it wrote none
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
    // Starts a copy of this program with administrator rights, once the user has agreed, with
    // kAdministratorCopyOption, a record file made for it here (which only this user and administrators may
    // write), the working folder and arguments, and waits for its end. This process's windows stay hidden
    // meanwhile (the copy shows its own) and their messages are served. Raises std::system_error when the
    // copy cannot be started for another reason than the user's no.
    virtual AdministratorCopy RunCopy(const std::vector<std::string>& arguments) = 0;

    // In the copy: makes folder, the asking run's working folder, this process's working folder. Raises
    // std::system_error on failure.
    virtual void EnterFolder(const std::string& folder) = 0;
    // In the copy: puts record into file, the record file the asking run made. Raises std::system_error on
    // failure, also when file is no longer that plain file.
    virtual void WriteRecordFor(const std::string& file, const std::string& record) = 0;
};

} // namespace morvel
