#pragma once

#include "platform/ProcessLauncher.h"
#include "tests/support/FailurePlan.h"
#include "tests/support/SystemFiles.h"
#include "tests/support/WorkFolder.h"
#include "update/RetryPacing.h"
#include "update/UpdateWindow.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace morvel::test {

// A window that shows nothing, for whole update runs whose outcome is on disk.
struct SilentWindow final : UpdateWindow
{
    void DisableStartTimer() override {}
    void ShowUpdateCaption() override {}
    void ShowNoArguments() override {}
    void ShowSetUpFailure() override {}
    void ShowRetrying(int, int) override {}
    void ShowResuming(std::int64_t) override {}
    void Close() override {}
    void SetStatusLine(const std::string&) override {}
    void SetDownloadLine(const std::string&) override {}
    void ShowDownloadLine() override {}
    void ShowBar() override {}
    void HideBar() override {}
    void SetBarMax(std::int64_t) override {}
    void SetBarPosition(std::int64_t) override {}
    void SetButtonEnabled(bool) override {}
    void SetBusyPointer(bool) override {}
    void RepaintChanges(RepaintArea) override {}
};

// Retries without the wait: the waits asked for are kept, and every draw is the one given.
struct InstantPacing final : RetryPacing
{
    std::vector<std::chrono::milliseconds> waits;
    double draw = 0.5;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();

    void Wait(std::chrono::milliseconds wait) override { waits.push_back(wait); }
    double Draw() override { return draw; }
    std::chrono::system_clock::time_point Now() override { return now; }
};

// Records, for each program started, what its file held at that moment. A start that failures chooses
// to fail, or to find held, starts nothing; a held one leaves the system's error as the last error.
struct StartedContents final : ProcessLauncher
{
    std::vector<std::optional<std::string>> started;
    FailurePlan* failures = nullptr;

    bool StartProgram(const std::string& path) override
    {
        const Answer answer =
            failures != nullptr ? failures->AnswerTo(Operation::StartProgram, path) : Answer::Done;
        if (answer == Answer::Held)
            LeaveHeldFileError();
        if (answer != Answer::Done)
            return false;
        started.push_back(WorkFolder::Read(path));
        return true;
    }
};

} // namespace morvel::test
