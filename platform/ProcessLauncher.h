#pragma once

#include "platform/HeldWait.h"

#include <string>
#include <vector>

namespace morvel {

// Starts a program file without waiting for it.
class ProcessLauncher
{
  public:
    virtual ~ProcessLauncher() = default;
    // Starts the program at path, resolved against the working directory and never through PATH, with
    // path as its only argument, in the environment this program was given. False when it could not be
    // started; never raises.
    virtual bool StartProgram(const std::string& path) = 0;
    // The starts that waited for a program file another program held for a moment; none where the
    // system never makes a start wait so.
    virtual std::vector<HeldWait> HeldWaits() { return {}; }
};

} // namespace morvel
