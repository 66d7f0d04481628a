/*
 * Decides whether the command line asks for a fixed text instead of a run, and hands that text to
 * a writer the caller supplies. OptionText picks the text by exact comparison; AnswerOption passes
 * it to output and turns the outcome into an exit status. An empty optional from either tells the
 * caller to go on with the run.
 */
#include "app/ProgramOptions.h"

#include "app/RunRecordLine.h"

#include <exception>

namespace morvel {

namespace {

constexpr char kVersionText[] = "MorvelT_actual " MORVEL_VERSION "\n";

constexpr char kHelpText[] =
    "Usage: MorvelT_actual URL_BASE REMOTE_NAME [CHECK]\n"
    "       MorvelT_actual --help | --version\n"
    "\n"
    "Updates the program in the working folder: four seconds after its window appears it fetches\n"
    "URL_BASE/REMOTE_NAME with one GET, puts it in place of STEM.exe (STEM is REMOTE_NAME up to its\n"
    "first \".\"), keeping the old program as STEM.bak, starts STEM.exe and ends. When the update\n"
    "fails, the program that stands at STEM.exe is started all the same.\n"
    "\n"
    "  URL_BASE     the folder on the web server, http:// or https://\n"
    "  REMOTE_NAME  the file's name in that folder, for instance app.2.4.exe\n"
    "  CHECK        sha256:HEX, the file's SHA-256, or minisign:KEY, the minisign public key whose\n"
    "               signature (URL_BASE/REMOTE_NAME.minisig) must name REMOTE_NAME; a file that fails\n"
    "               it is never put in place\n"
    "\n"
    "One line on standard error, beginning \"MorvelT_actual: \", says what the run did. The proxy comes\n"
    "from http_proxy, https_proxy, all_proxy and no_proxy; on Windows, when none is set, from the\n"
    "system's settings. The exit status is 0.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

} // namespace

std::optional<std::string> OptionText(const std::vector<std::string>& arguments)
{
    // The count comes first, so arguments[0] exists here and in AnswerOption; "--help" with a
    // second argument gives nothing and so counts as a run.
    if (arguments.size() != 1)
        return std::nullopt;
    if (arguments[0] == "--help")
        return std::string(kHelpText);
    if (arguments[0] == "--version")
        return std::string(kVersionText);
    return std::nullopt;
}

std::optional<int> AnswerOption(const std::vector<std::string>& arguments, const OptionOutput& output)
{
    const std::optional<std::string> text = OptionText(arguments);
    if (!text)
        return std::nullopt;
    // Only what derives from std::exception becomes status 1, so an output function must throw
    // such types; anything else passes through to the caller.
    try {
        output(arguments[0], *text);
    } catch (const std::exception& failure) { // a text its reader never got: said, and the run failed
        WriteFailureLine(failure.what());
        return 1;
    }
    return 0;
}

} // namespace morvel
