/*
 * Gives each test a freshly built, fully painted window with paint counts at zero, and clears it
 * away afterwards.
 */
#include "tests/ui/ShownWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

namespace morvel::test {

void ShownWindow::SetUp()
{
    const char* arguments[] = {"MorvelT_actual", "http://127.0.0.1:9", "tienda.exe"};
    window = std::make_unique<MainWindow>(3, arguments, Pause);
    screen = std::make_unique<ScreenLog>(*window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Settle();
}

void ShownWindow::TearDown()
{
    // The log refers to the window, so it goes first.
    screen.reset();
    window.reset();
    // Override cursors stack; one restore could leave another.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
}

void ShownWindow::Settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    screen->ResetCounts();
}

} // namespace morvel::test
