/*
 * Reads the release key beside the launcher, accepting it only where administrators alone may
 * change it. ReadInstallerKey tests the folder, then the file's kind and its security, and only
 * then parses the line KeyLine picks from the content. Its own refusals are std::runtime_error and
 * name the folder or file.
 */
#include "update/InstallerKey.h"

#include "platform/AdministratorRights.h"
#include "platform/ObjectSecurity.h"

#include <stdexcept>
#include <string_view>

namespace morvel {
namespace {

// The key's line: the first that is no comment, without the blanks around it.
std::string_view KeyLine(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Cut off before the line is judged, so each pass makes progress; a last line without a
        // line feed takes all the rest and ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        if (!line.starts_with("untrusted comment:"))
            return line;
    }
    // Blank and comment lines alone give an empty view, which is left for FromBase64 to judge.
    return {};
}

} // namespace

MinisignKey ReadInstallerKey(AdministratorRights& rights)
{
    const std::string folder = rights.OwnFolder();
    if (const auto why = WhyOthersMayChange(rights.SecurityOf(folder)))
        throw std::runtime_error("the folder " + folder +
                                 " may be changed by others than the administrators: " + *why);
    const std::string path = rights.BesideOwnFile(kReleaseKeyFileName);
    const GuardedFile file = rights.ReadGuarded(path, kInstallerKeyFileMaximum);
    if (file.Security.Is != ObjectSecurity::Kind::PlainFile)
        throw std::runtime_error("the release key " + path + " is no plain file");
    if (const auto why = WhyOthersMayChange(file.Security))
        throw std::runtime_error("the release key " + path +
                                 " may be changed by others than the administrators: " + *why);
    try {
        // KeyLine returns a view into file.Content, so file must outlive the parsing.
        return MinisignKey::FromBase64(KeyLine(file.Content));
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error("the release key " + path +
                                 " holds no minisign public key: " + error.what());
    }
}

} // namespace morvel
