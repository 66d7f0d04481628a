#include "app/win32/RunApplication.h"

#include "app/RunRecordLine.h"
#include "app/win32/CommandLine.h"
#include "platform/win32/SystemText.h"
#include "ui/WindowLayout.h"
#include "ui/win32/Application.h"
#include "update/FailureText.h"
#include "update/RunRecord.h"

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
    Application application;
    application.Title = layout::ApplicationTitle;

    std::unique_ptr<MainWindow> mainWindow;
    std::string record;
    try {
        // The window reads its arguments as UTF-8, as on every other system; argv[0] plays no part.
        std::vector<std::string> arguments{layout::ApplicationTitle};
        for (const std::wstring& argument : CommandLineArguments(commandLine))
            arguments.push_back(win32::Narrow(argument));
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        mainWindow = createMainWindow(static_cast<int>(argv.size()), argv.data());
        // Without arguments the end is already asked for; the window need not flash on screen first.
        if (!application.Terminated())
            mainWindow->Show();
        application.Run();
        record = mainWindow->Run().Record();
    } catch (...) { // a failure escaping start-up is shown, and the program ends as on any other path
        record = RecordOfFailedStartUp(InnermostMessage(std::current_exception()));
        application.ShowException(std::current_exception());
    }
    WriteRunRecord(record);
    return 0;
}

} // namespace morvel
