#include "app/win32/RunApplication.h"

#include "app/RunRecordLine.h"
#include "app/win32/CommandLine.h"
#include "ui/CreateForm.h"
#include "ui/WindowLayout.h"
#include "ui/win32/Application.h"
#include "ui/win32/WideText.h"
#include "update/FailureText.h"
#include "update/RunRecord.h"

#include <string>
#include <vector>

namespace morvel {

int RunApplication(std::wstring_view commandLine)
{
    return RunApplication(commandLine, [](int argc, const char* const* argv) {
        return CreateForm(clntact, argc, argv);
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
            arguments.push_back(WideToUtf8(argument));
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        mainWindow = createMainWindow(static_cast<int>(argv.size()), argv.data());
        // Without arguments the end is already asked for; the window need not flash on screen first.
        if (!application.Terminated())
            mainWindow->Show();
        application.Run();
        record = mainWindow->Record;
    } catch (...) { // a failure escaping start-up is shown, and the program ends as on any other path
        record = RecordOfFailedStartUp(InnermostMessage(std::current_exception()));
        application.ShowException(std::current_exception());
    }
    WriteRunRecord(record);
    return 0;
}

} // namespace morvel
