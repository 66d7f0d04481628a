#pragma once

#include <string>
#include <vector>

namespace morvel {

// The two values taken from the command line, and the names derived from them.
struct LaunchSettings
{
    std::string UrlBase;    // argument 1: the folder on the web server
    std::string RemoteName; // argument 2: the file in that folder
    // Argument 3, optional: what the download must be checked against, "sha256:<digest>" or
    // "minisign:<public key>" (update/ProgramCheck.h); text without a ":" asks for no check.
    std::string CheckArgument{};
    // Set in a copy with administrator rights that another run asked for (kAdministratorCopyOption and
    // this before the three): the name of the channel that run made, through which the two speak.
    std::string CopyChannel{};

    // Fills the settings from main's argument vector; a missing argument gives an empty string and
    // arguments past the third are ignored.
    static LaunchSettings FromArguments(int argc, const char* const* argv);

    bool IsAdministratorCopy() const { return !CopyChannel.empty(); }
    // The three arguments again, for a copy with administrator rights; an empty one ends them.
    std::vector<std::string> Arguments() const;

    // RemoteName up to its first "."; empty when it has none or begins with one.
    std::string FileStem() const;
    std::string TargetPath() const;  // FileStem + ".exe"
    std::string BackupPath() const;  // FileStem + ".bak"
    std::string DownloadUrl() const; // UrlBase + "/" + RemoteName

    // True when TargetPath and BackupPath lie outside the working directory, which the run refuses.
    bool NamesLeaveWorkingFolder() const;
    // True when the stem names no file: it is empty (REMOTE_NAME is missing, has no ".", or begins with
    // one) or ends in a folder's separator. The program file would then be a hidden ".exe" that no caller
    // means, which the run refuses.
    bool StemNamesNoFile() const;
};

} // namespace morvel
