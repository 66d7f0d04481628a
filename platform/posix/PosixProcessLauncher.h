#pragma once

#include "platform/ProcessLauncher.h"
#include "platform/posix/ProcessStart.h"

#include <optional>

namespace morvel {

// Starts a program with posix_spawn, with no descriptor of ours beyond standard input, output and error.
class PosixProcessLauncher final : public ProcessLauncher
{
  public:
    // Programs start in the environment as it stands when each starts.
    PosixProcessLauncher() = default;
    // Programs start in given: the environment this program was given (SettleProcessStart).
    explicit PosixProcessLauncher(posix::StartEnvironment given) : given_(std::move(given)) {}

    bool StartProgram(const std::string& path) override;

  private:
    std::optional<posix::StartEnvironment> given_;
};

} // namespace morvel
