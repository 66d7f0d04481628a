#include "app/win32/RunApplication.h"

#include "app/win32/CommandLine.h"
#include "ui/CreateForm.h"
#include "ui/WindowLayout.h"
#include "ui/win32/Application.h"
#include "ui/win32/WideText.h"

#include <memory>
#include <string>
#include <vector>

namespace morvel {

int RunApplication(std::wstring_view commandLine, const WindowServices& services)
{
    Application application;
    application.Title = layout::ApplicationTitle;

    std::unique_ptr<Tclntact> mainWindow;
    try {
        // The window reads its arguments as UTF-8, as on every other system; argv[0] plays no part.
        std::vector<std::string> arguments{layout::ApplicationTitle};
        for (const std::wstring& argument : CommandLineArguments(commandLine))
            arguments.push_back(WideToUtf8(argument));
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        mainWindow = CreateForm(clntact, static_cast<int>(argv.size()), argv.data(), services);
        // Without arguments the end is already asked for; the window need not flash on screen first.
        if (!application.Terminated())
            mainWindow->Show();
        application.Run();
    } catch (...) { // a failure escaping start-up is shown, and the program ends as on any other path
        application.ShowException(std::current_exception());
    }
    return 0;
}

} // namespace morvel
