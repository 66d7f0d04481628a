#pragma once

#include "platform/ProcessLauncher.h"
#include "platform/win32/HeldFiles.h"

#include <memory>

namespace morvel::win32 {

// Starts a program as the launcher underneath does, again while its file is held a moment by another
// program (as HeldFileWaits says): the launcher underneath answers false with the system's error left as
// the thread's last error.
class WaitingProcessLauncher final : public ProcessLauncher
{
  public:
    explicit WaitingProcessLauncher(std::unique_ptr<ProcessLauncher> inner,
                                    HoldClock& clock = SystemHoldClock())
        : owned_(std::move(inner)), inner_(*owned_), waits_(clock)
    {
    }
    // Over a launcher that stays its caller's, which outlives this one.
    explicit WaitingProcessLauncher(ProcessLauncher& inner, HoldClock& clock = SystemHoldClock())
        : inner_(inner), waits_(clock)
    {
    }

    bool StartProgram(const std::string& path) override;
    std::vector<HeldWait> HeldWaits() override { return waits_.Notes(); }

  private:
    std::unique_ptr<ProcessLauncher> owned_;
    ProcessLauncher& inner_;
    HeldFileWaits waits_;
};

} // namespace morvel::win32
