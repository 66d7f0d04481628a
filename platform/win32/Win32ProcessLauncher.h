#pragma once

#include "platform/ProcessLauncher.h"

namespace morvel {

// Starts a program with CreateProcessW, with no handle of ours inherited.
class Win32ProcessLauncher final : public ProcessLauncher
{
  public:
    bool StartProgram(const std::string& path) override;
};

} // namespace morvel
