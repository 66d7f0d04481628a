#pragma once

#include <string>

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
};

} // namespace morvel
