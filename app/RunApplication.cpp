#include "app/RunApplication.h"

#include "app/ProgramOptions.h"
#include "app/RunMainWindow.h"
#include "platform/RunStop.h"
#include "platform/posix/StopNotice.h"
#include "ui/qt/Application.h"
#include "ui/qt/MainWindow.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QList>
#include <QSocketNotifier>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace morvel {

namespace {

// The platforms Qt is to try, in order, and whether offscreen among them stands in for a display that
// could not be opened rather than being what the caller asked for.
struct QtPlatforms
{
    QByteArray List;
    bool OffscreenIsFallback = true;
};

// Where no display can be opened (a service, a scheduled job, an ssh session) the window is drawn
// offscreen, so that the run still does its job. The platforms the caller names in QT_QPA_PLATFORM are
// tried first; when it is unset or empty, the display's own. offscreen comes last unless the caller named
// it; named first, it is the caller's choice and no fallback.
QtPlatforms ChooseQtPlatforms()
{
    const QByteArray named = qgetenv("QT_QPA_PLATFORM");
    if (named.isEmpty()) {
        QByteArray platforms;
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            platforms += "wayland;";
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            platforms += "xcb;";
        return {platforms + "offscreen"};
    }
    // Each item is a plugin's name, with its options after a ':'.
    const QList<QByteArray> items = named.split(';');
    const auto isOffscreen = [](const QByteArray& item) { return item.split(':').front() == "offscreen"; };
    const bool offscreenNamed = std::any_of(items.begin(), items.end(), isOffscreen);
    return {offscreenNamed ? named : named + ";offscreen", !isOffscreen(items.front())};
}

// Puts the text of an option on standard output, whole; a write that fails (a full disk, a pipe whose
// reader has gone) raises.
void WriteOptionText(const std::string& option, const std::string& text)
{
    errno = 0;
    const bool whole = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) != 0 || !whole)
        throw std::system_error(errno, std::generic_category(),
                                "cannot write the text of " + option + " to standard output");
}

} // namespace

int RunApplication(int argc, char** argv, SystemServices system)
{
    return RunApplication(argc, argv, [&system](int count, const char* const* arguments) {
        return std::make_unique<MainWindow>(count, arguments, MainWindow::kWorkEndPause, std::move(system));
    });
}

int RunApplication(int argc, char** argv, const MainWindowFactory& createMainWindow)
{
    const std::vector<std::string> given(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const std::optional<int> status = AnswerOption(given, WriteOptionText))
        return *status;
    WatchForStopRequests();

    // Qt takes the options it knows out of its argument vector; the window reads the arguments as they
    // came, so Qt gets only the program's name and the platforms to try. They go as an argument, never
    // through the environment, which the program it starts gets as this one was given it.
    const QtPlatforms platforms = ChooseQtPlatforms();
    QByteArray name = argc > 0 && argv[0] ? QByteArray(argv[0]) : QByteArray("MorvelT_actual");
    QByteArray platformOption = "-platform", platformList = platforms.List;
    char* qtArgv[] = {name.data(), platformOption.data(), platformList.data(), nullptr};
    int qtArgc = 3;
    Application application(qtArgc, qtArgv);
    application.Title = "MorvelT_actual";
    application.NoDisplay = platforms.OffscreenIsFallback && QGuiApplication::platformName() == "offscreen";
    // A stop that comes while the event loop runs (the start delay, a message box) ends the loop; one
    // that comes during the update, which holds the loop, ends the update first.
    std::optional<QSocketNotifier> stopNotice;
    if (posix::StopNoticeFile() >= 0) {
        stopNotice.emplace(posix::StopNoticeFile(), QSocketNotifier::Read);
        QObject::connect(&*stopNotice, &QSocketNotifier::activated, &application, [&] {
            stopNotice->setEnabled(false);
            application.Terminate();
        });
    }

    return RunMainWindow(
        application, [&] { return createMainWindow(argc, argv); }, [](MainWindow& window) { window.show(); },
        [&] { application.exec(); });
}

} // namespace morvel
