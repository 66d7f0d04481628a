#include "app/RunApplication.h"

#include "app/RunMainWindow.h"
#include "ui/qt/Application.h"
#include "ui/qt/MainWindow.h"

#include <memory>

namespace morvel {

int RunApplication(int argc, char** argv)
{
    return RunApplication(argc, argv, [](int count, const char* const* arguments) {
        return std::make_unique<MainWindow>(count, arguments);
    });
}

int RunApplication(int argc, char** argv, const MainWindowFactory& createMainWindow)
{
    // Qt takes the options it knows out of its argument vector; the window reads the arguments as they
    // came, so Qt gets only the program's name.
    char fallbackName[] = "MorvelT_actual";
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    Application application(qtArgc, qtArgv);
    application.Title = "MorvelT_actual";

    return RunMainWindow(
        application, [&] { return createMainWindow(argc, argv); }, [](MainWindow& window) { window.show(); },
        [&] { application.exec(); });
}

} // namespace morvel
