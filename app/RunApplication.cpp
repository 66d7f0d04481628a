#include "app/RunApplication.h"

#include "app/ProgramOptions.h"
#include "app/RunMainWindow.h"
#include "ui/qt/Application.h"
#include "ui/qt/MainWindow.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGlobal>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace morvel {

namespace {

// Where no display can be opened (a service, a scheduled job, an ssh session) the window is drawn
// offscreen, so that the run still does its job: the display's own platform is tried first, then the
// offscreen one. A platform the caller chose is left as it is. Returns whether the offscreen one was
// offered in this way.
bool OfferOffscreenFallback()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return false;
    QByteArray platforms;
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        platforms += "wayland;";
    if (qEnvironmentVariableIsSet("DISPLAY"))
        platforms += "xcb;";
    qputenv("QT_QPA_PLATFORM", platforms + "offscreen");
    return true;
}

} // namespace

int RunApplication(int argc, char** argv)
{
    return RunApplication(argc, argv, [](int count, const char* const* arguments) {
        return std::make_unique<MainWindow>(count, arguments);
    });
}

int RunApplication(int argc, char** argv, const MainWindowFactory& createMainWindow)
{
    const std::vector<std::string> given(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const std::optional<std::string> text = OptionText(given)) {
        std::fwrite(text->data(), 1, text->size(), stdout);
        std::fflush(stdout);
        return 0;
    }
    const bool offscreenOffered = OfferOffscreenFallback();

    // Qt takes the options it knows out of its argument vector; the window reads the arguments as they
    // came, so Qt gets only the program's name.
    char fallbackName[] = "MorvelT_actual";
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    Application application(qtArgc, qtArgv);
    application.Title = "MorvelT_actual";
    application.NoDisplay = offscreenOffered && QGuiApplication::platformName() == "offscreen";

    return RunMainWindow(
        application, [&] { return createMainWindow(argc, argv); }, [](MainWindow& window) { window.show(); },
        [&] { application.exec(); });
}

} // namespace morvel
