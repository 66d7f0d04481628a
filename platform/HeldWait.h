#pragma once

#include <chrono>
#include <string>

namespace morvel {

// A step of the run that found its file held open by another program for a moment (a virus scanner, an
// indexer, a backup agent) and waited for it: what the step was, the file, and how long it waited, whether
// the file was let go in time or not.
struct HeldWait
{
    std::string Step; // in a few words: "rename into place", "remove", "start"
    std::string File;
    std::chrono::milliseconds Waited{0};
};

} // namespace morvel
