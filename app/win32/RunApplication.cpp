#include "app/win32/RunApplication.h"

#include "app/ProgramOptions.h"
#include "app/RunMainWindow.h"
#include "app/win32/CommandLine.h"
#include "app/win32/OptionOutput.h"
#include "platform/RunStop.h"
#include "platform/win32/SystemText.h"
#include "ui/WindowLayout.h"
#include "ui/win32/Application.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvel {

int RunApplication(std::wstring_view commandLine)
{
    return RunApplication(commandLine, [](int count, const char* const* arguments) {
        return std::make_unique<MainWindow>(count, arguments);
    });
}

int RunApplication(std::wstring_view commandLine, const MainWindowFactory& createMainWindow)
{
    // The window reads its arguments as UTF-8, as on every other system.
    std::vector<std::string> given;
    for (const std::wstring& argument : CommandLineArguments(commandLine))
        given.push_back(win32::Narrow(argument));
    if (const std::optional<int> status = AnswerOption(given, ShowOptionText))
        return *status;
    // The end of the session stops the run, and ends the message loop where it runs.
    WatchForStopRequests();

    Application application;
    application.Title = layout::ApplicationTitle;

    const auto build = [&] {
        // argv[0] plays no part.
        std::vector<std::string> arguments{layout::ApplicationTitle};
        arguments.insert(arguments.end(), given.begin(), given.end());
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        return createMainWindow(static_cast<int>(argv.size()), argv.data());
    };
    return RunMainWindow(
        application, build, [](MainWindow& window) { window.Show(); }, [&] { application.Run(); });
}

} // namespace morvel
