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

// A window that shows nothing, for whole update runs whose outcome is on disk. It says it pauses for
// pause after each body, and takes no time.
struct SilentWindow final : UpdateWindow
{
    std::chrono::milliseconds pause{0};

    std::chrono::milliseconds PauseAfterEachBody() const override { return pause; }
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

// Retries without the wait: the waits asked for are kept, and every draw is the one given. Its steady
// clock is the real one, ahead by the waits asked for so far, as though they had passed.
struct InstantPacing final : RetryPacing
{
    std::vector<std::chrono::milliseconds> waits;
    double draw = 0.5;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    std::chrono::milliseconds ahead{0};

    void Wait(std::chrono::milliseconds wait) override
    {
        waits.push_back(wait);
        ahead += wait;
    }
    double Draw() override { return draw; }
    std::chrono::system_clock::time_point Now() override { return now; }
    std::chrono::steady_clock::time_point SteadyNow() override
    {
        return std::chrono::steady_clock::now() + ahead;
    }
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
