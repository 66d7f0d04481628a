/*
 * Throws from a timer's handler inside a running event loop and checks that one error box reports
 * it and a later timer still fires.
 */
#include "ui/qt/Application.h"
#include "tests/ui/BoxWatcher.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace morvel {
namespace {

TEST(Application, FailureEscapingAHandlerIsShownAndTheLoopGoesOn)
{
    test::BoxWatcher watcher;
    QEventLoop loop;
    bool laterEventRan = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("cannot read the folder"); });
    QTimer::singleShot(300, [&] {
        laterEventRan = true;
        loop.quit();
    });
    loop.exec();

    EXPECT_TRUE(laterEventRan);
    ASSERT_EQ(watcher.Boxes().size(), 1u);
    // The box closes the exception's text, thrown without a full stop, with one.
    test::ExpectProgramBox(watcher.Boxes()[0], QMessageBox::Critical, "cannot read the folder.");
}

} // namespace
} // namespace morvel
