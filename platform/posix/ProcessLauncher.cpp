#include "platform/posix/PosixProcessLauncher.h"

#include <csignal>
#include <spawn.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace morvel {

bool PosixProcessLauncher::StartProgram(const std::string& path)
{
    // posix_spawn, unlike posix_spawnp, takes the path as it stands: a relative one resolves against
    // the working directory and PATH is never searched.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // The new program inherits standard input, output and error, and no other descriptor of ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // SIGPIPE, which this program ignores (SettleProcessStart), goes back to its default: an ignored
    // signal stays ignored across exec, and the new program expects what any program started fresh has.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    sigset_t defaulted;
    sigemptyset(&defaulted);
    sigaddset(&defaulted, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaulted);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string argument0 = path;
    char* const argv[] = {argument0.data(), nullptr};
    pid_t child = 0;
    // The environment this program was given, where the launcher has it, not its own as it stands now.
    std::vector<char*> given = given_ ? given_->Entries() : std::vector<char*>();
    const int result =
        posix_spawn(&child, path.c_str(), &actions, &attributes, argv, given_ ? given.data() : environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

} // namespace morvel
