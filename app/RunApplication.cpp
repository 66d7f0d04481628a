#include "app/RunApplication.h"

#include "app/RunRecordLine.h"
#include "ui/qt/Application.h"
#include "ui/qt/MainWindow.h"
#include "update/FailureText.h"
#include "update/RunRecord.h"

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

    std::unique_ptr<MainWindow> mainWindow;
    std::string record;
    try {
        mainWindow = createMainWindow(argc, argv);
        // Without arguments the end is already asked for; the window need not flash on screen first.
        if (!application.Terminated())
            mainWindow->show();
        application.exec();
        record = mainWindow->Run().Record();
    } catch (...) { // a failure escaping start-up is shown, and the program ends as on any other path
        record = RecordOfFailedStartUp(InnermostMessage(std::current_exception()));
        application.ShowException(std::current_exception());
    }
    WriteRunRecord(record);
    return 0;
}

} // namespace morvel
