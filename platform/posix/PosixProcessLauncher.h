#pragma once

#include "platform/ProcessLauncher.h"

namespace morvel {

// Starts a program with posix_spawn, with no descriptor of ours beyond standard input, output and error.
class PosixProcessLauncher final : public ProcessLauncher
{
  public:
    bool StartProgram(const std::string& path) override;
};

} // namespace morvel
