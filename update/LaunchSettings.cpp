#include "update/LaunchSettings.h"

#include "platform/AdministratorRights.h"
#include "platform/PathRules.h"

#include <string_view>

namespace morvel {

LaunchSettings LaunchSettings::FromArguments(int argc, const char* const* argv)
{
    LaunchSettings settings;
    if (argc > 2 && argv[1] == std::string_view(kAdministratorCopyOption)) {
        settings.CopyChannel = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc > 1)
        settings.UrlBase = argv[1];
    if (argc > 2)
        settings.RemoteName = argv[2];
    if (argc > 3)
        settings.CheckArgument = argv[3];
    return settings;
}

std::vector<std::string> LaunchSettings::Arguments() const
{
    std::vector<std::string> arguments;
    for (const std::string* argument : {&UrlBase, &RemoteName, &CheckArgument}) {
        if (argument->empty())
            break;
        arguments.push_back(*argument);
    }
    return arguments;
}

std::string LaunchSettings::FileStem() const
{
    // Everything from the first "." on is dropped, a "." in a folder part included; a name that
    // begins with "." has no stem.
    const auto dot = RemoteName.find('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return RemoteName.substr(0, dot);
}

std::string LaunchSettings::TargetPath() const
{
    return FileStem() + ".exe";
}

std::string LaunchSettings::BackupPath() const
{
    return FileStem() + ".bak";
}

std::string LaunchSettings::DownloadUrl() const
{
    return UrlBase + "/" + RemoteName;
}

bool LaunchSettings::NamesLeaveWorkingFolder() const
{
    // The stem ends at the first ".", so it can hold no ".." to climb out with: only a path rooted
    // elsewhere leaves the folder. A plain subfolder ("v2/app") stays inside and is allowed.
    return !IsInsideWorkingFolder(FileStem());
}

bool LaunchSettings::StemNamesNoFile() const
{
    const std::string stem = FileStem();
    return stem.empty() || stem.back() == '/' || stem.back() == '\\';
}

} // namespace morvel
