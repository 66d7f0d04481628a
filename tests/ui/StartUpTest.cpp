// The program's start-up and end, run in-process through RunApplication as main runs it.
#include "app/RunApplication.h"
#include "download/MemoryStream.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/WorkFolder.h"
#include "tests/ui/BoxWatcher.h"
#include "ui/qt/BitBtn.h"
#include "ui/CreateForm.h"
#include "ui/qt/Label.h"
#include "ui/qt/Unit1.h"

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

// Runs the program with these arguments. setUp runs once the application object exists, right before
// the main window is built; it makes the window with make (the real factory unless told otherwise).
int RunProgram(std::vector<std::string> arguments, const std::function<void()>& setUp,
               const MainWindowFactory& make = CreateMainWindow)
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
        watcher.emplace([&] { timerRunningAtBox = clntact->Timer1->isActive(); });
        QTimer::singleShot(0, [&] { windowShown = clntact && clntact->isVisible(); });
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
class FailingWindow : public Tclntact
{
  public:
    static inline FailingWindow* reference = nullptr;
    static inline bool sawItselfDuringConstruction = false;

    FailingWindow(int argc, const char* const* argv) : Tclntact(argc, argv)
    {
        sawItselfDuringConstruction = reference == this;
        throw std::runtime_error("cannot build the window");
    }
};

TEST(StartUp, FailureWhileBuildingTheWindowShowsTheErrorBoxAndEndsWithZero)
{
    std::optional<BoxWatcher> watcher;
    const int status = RunProgram(
        {"http://127.0.0.1:9", "tienda.exe"}, [&] { watcher.emplace(); },
        [](int argc, const char* const* argv) -> std::unique_ptr<Tclntact> {
            return CreateForm(FailingWindow::reference, argc, argv);
        });

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(FailingWindow::sawItselfDuringConstruction);
    EXPECT_EQ(FailingWindow::reference, nullptr);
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
        {"close asked by the window system", [](QWidget&) { clntact->close(); }},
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
                ASSERT_EQ(QApplication::focusWidget(), clntact->BitBtn2);
                c.press(*clntact->BitBtn2);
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
    // Answered with keep-alive, so the client holds the connection after the GET.
    test::ScriptedServer server({test::HttpReplyWithLength(200, "OK", {}, "abc")});
    bool hung = false;
    QString lineAfterDisconnect;

    const int status = RunProgram(
        {server.Url(""), "tienda.exe"},
        [&] {
            GuardAgainstHang(hung);
            QTimer::singleShot(100, [&] {
                MemoryStream content;
                clntact->Http.Get(server.Url("/probe"), content, clntact);
                ASSERT_TRUE(clntact->Http.Connected());
                QTest::mouseClick(clntact->BitBtn2, Qt::LeftButton);
                lineAfterDisconnect = clntact->Label1->Caption();
            });
        },
        [](int argc, const char* const* argv) {
            return CreateForm(clntact, argc, argv, std::chrono::milliseconds(10));
        });

    EXPECT_EQ(status, 0);
    EXPECT_FALSE(hung);
    EXPECT_EQ(lineAfterDisconnect, "Desconectado");
    EXPECT_TRUE(server.WaitForClientClose(0, std::chrono::milliseconds(2000)));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(WorkFolder::Files(), (std::map<std::string, std::string>{{"tienda.exe", "old"}}));
}

} // namespace
} // namespace morvel
