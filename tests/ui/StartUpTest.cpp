// The program's start-up and end, run in-process through RunApplication as main runs it.
#include "app/RunApplication.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/WorkFolder.h"
#include "tests/ui/BoxWatcher.h"
#include "tests/ui/WatchedWindow.h"
#include "ui/qt/GlyphButton.h"
#include "ui/qt/Label.h"
#include "ui/qt/MainWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvel {
namespace {

using test::BoxWatcher;
using test::WorkFolder;

// The main window of the program that runs now, from the moment its own constructor runs; null before.
MainWindow* TheMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<MainWindow*>(widget))
            return window;
    }
    return nullptr;
}

std::unique_ptr<MainWindow> MakeMainWindow(int argc, const char* const* argv)
{
    return std::make_unique<MainWindow>(argc, argv);
}

// Runs the program with these arguments. setUp runs once the application object exists, right before
// the main window is built; it makes the window with make (the real one unless told otherwise).
int RunProgram(std::vector<std::string> arguments, const std::function<void()>& setUp,
               const MainWindowFactory& make = MakeMainWindow)
{
    arguments.insert(arguments.begin(), "MorvelT_actual");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return RunApplication(static_cast<int>(arguments.size()), argv.data(),
                          [&](int argc, const char* const* args) {
                              setUp();
                              return make(argc, args);
                          });
}

// Ends a run that should have ended by itself, so a hang fails the test instead of stalling it.
void GuardAgainstHang(bool& hung)
{
    QTimer::singleShot(15000, [&hung] {
        hung = true;
        QCoreApplication::exit(0);
    });
}

TEST(StartUp, WithoutArgumentsShowsTheMessageAndEndsWithoutUpdating)
{
    WorkFolder folder;
    WorkFolder::Write("tienda.exe", "old");
    std::optional<BoxWatcher> watcher;
    bool hung = false, timerRunningAtBox = true, windowShown = false;

    const int status = RunProgram({}, [&] {
        GuardAgainstHang(hung);
        watcher.emplace([&] { timerRunningAtBox = TheMainWindow()->StartTimer->isActive(); });
        QTimer::singleShot(0, [&] { windowShown = TheMainWindow() && TheMainWindow()->isVisible(); });
    });

    EXPECT_EQ(status, 0);
    EXPECT_FALSE(hung);
    ASSERT_EQ(watcher->Boxes().size(), 1u);
    test::ExpectProgramBox(watcher->Boxes()[0], QMessageBox::NoIcon, "Descarga sin parametros...");
    EXPECT_FALSE(timerRunningAtBox);
    EXPECT_FALSE(windowShown);
    EXPECT_EQ(WorkFolder::Files(), (std::map<std::string, std::string>{{"tienda.exe", "old"}}));
}

// A window whose construction fails after the real one has been built.
class FailingWindow : public MainWindow
{
  public:
    FailingWindow(int argc, const char* const* argv) : MainWindow(argc, argv)
    {
        throw std::runtime_error("cannot build the window");
    }
};

TEST(StartUp, FailureWhileBuildingTheWindowShowsTheErrorBoxAndEndsWithZero)
{
    std::optional<BoxWatcher> watcher;
    const int status = RunProgram(
        {"http://127.0.0.1:9", "tienda.exe"}, [&] { watcher.emplace(); },
        [](int argc, const char* const* argv) -> std::unique_ptr<MainWindow> {
            return std::make_unique<FailingWindow>(argc, argv);
        });

    EXPECT_EQ(status, 0);
    ASSERT_EQ(watcher->Boxes().size(), 1u);
    test::ExpectProgramBox(watcher->Boxes()[0], QMessageBox::Critical, "cannot build the window.");
}

TEST(StartUp, CerrarBeforeTheTimerEndsTheProgramWithNothingFetchedOrTouched)
{
    const struct
    {
        const char* name;
        std::function<void(QWidget& button)> press;
    } cases[] = {
        {"mouse click", [](QWidget& button) { QTest::mouseClick(&button, Qt::LeftButton); }},
        {"Enter on the focused button",
         [](QWidget&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }},
        {"Space on the focused button",
         [](QWidget&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); }},
        {"close asked by the window system", [](QWidget&) { TheMainWindow()->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        WorkFolder::Write("tienda.exe", "old", 0755);
        test::ScriptedServer server({test::HttpReplyWithLength(200, "OK", {}, "new")});
        bool hung = false, pressed = false;

        const int status = RunProgram({server.Url(""), "tienda.exe"}, [&] {
            GuardAgainstHang(hung);
            QTimer::singleShot(200, [&] {
                ASSERT_EQ(QApplication::focusWidget(), TheMainWindow()->CloseButton);
                c.press(*TheMainWindow()->CloseButton);
                pressed = true;
            });
        });

        EXPECT_EQ(status, 0);
        EXPECT_TRUE(pressed);
        EXPECT_FALSE(hung);
        EXPECT_EQ(server.ConnectionCount(), 0u);
        EXPECT_EQ(WorkFolder::Files(), (std::map<std::string, std::string>{{"tienda.exe", "old"}}));
    }
}

TEST(StartUp, CerrarWithAConnectionOpenClosesItFirstThenEnds)
{
    WorkFolder folder;
    WorkFolder::Write("tienda.exe", "old", 0755);
    // Answered with keep-alive, so the client still holds the connection when the run has ended.
    test::ScriptedServer server({test::HttpReplyWithLength(200, "OK", {}, "new")});
    bool hung = false;
    QString lineAfterDisconnect;

    const int status = RunProgram(
        {server.Url(""), "tienda.exe"}, [&] { GuardAgainstHang(hung); },
        [&](int argc, const char* const* argv) {
            auto window = std::make_unique<test::WatchedWindow>(argc, argv, std::chrono::milliseconds(10));
            MainWindow* shown = window.get();
            // A click made while the update held the window is served after it, before the end.
            window->After = [&, shown](const std::string& event, std::int64_t) {
                if (event == "work end")
                    QMetaObject::invokeMethod(
                        qApp, [shown] { QTest::mouseClick(shown->CloseButton, Qt::LeftButton); },
                        Qt::QueuedConnection);
                if (event == "disconnected")
                    lineAfterDisconnect = shown->StatusLine->Caption();
            };
            window->StartTimer->start(100);
            return window;
        });

    EXPECT_EQ(status, 0);
    EXPECT_FALSE(hung);
    EXPECT_EQ(lineAfterDisconnect, "Desconectado");
    EXPECT_TRUE(server.WaitForClientClose(0, std::chrono::milliseconds(2000)));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(WorkFolder::Files()["tienda.exe"], "new");
}

} // namespace
} // namespace morvel
