#pragma once

#include "platform/ProcessLauncher.h"
#include "tests/support/FailurePlan.h"
#include "tests/support/WorkFolder.h"
#include "update/UpdateWindow.h"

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

// Records, for each program started, what its file held at that moment. A start that failures chooses
// to fail starts nothing.
struct StartedContents final : ProcessLauncher
{
    std::vector<std::optional<std::string>> started;
    FailurePlan* failures = nullptr;

    bool StartProgram(const std::string& path) override
    {
        if (failures != nullptr && failures->Fails(Operation::StartProgram, path))
            return false;
        started.push_back(WorkFolder::Read(path));
        return true;
    }
};

} // namespace morvel::test
