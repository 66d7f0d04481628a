/*
 * Polls on a timer for an active modal message box, copies what it shows into a SeenBox, lets the
 * callback look at it and then sends Escape, so that the code blocked on the box goes on.
 * ExpectProgramBox checks such a copy after the box itself is gone.
 */
#include "tests/ui/BoxWatcher.h"

#include "ui/qt/Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace morvel::test {

void ExpectProgramBox(const SeenBox& box, int icon, const QString& text)
{
    EXPECT_EQ(box.Title, "MorvelT_actual");
    EXPECT_EQ(box.Text, text);
    EXPECT_EQ(box.Icon, icon);
    EXPECT_EQ(box.Buttons, QStringList{"OK"});
    EXPECT_EQ(box.DefaultButton, "OK");
    EXPECT_TRUE(box.CentredOnScreen);
}

BoxWatcher::BoxWatcher(std::function<void()> onBox) : onBox_(std::move(onBox))
{
    // Offscreen the program shows no box, for nobody could answer it; this watcher does.
    Application::Instance().BoxesCanBeAnswered = true;
    // The application owns the timer and may delete it before the watcher goes; the QPointer is
    // then null and the destructor's delete does nothing.
    timer_ = new QTimer(QCoreApplication::instance());
    QObject::connect(timer_, &QTimer::timeout, [this] { Poll(); });
    timer_->start(20);
}

BoxWatcher::~BoxWatcher()
{
    delete timer_.data();
}

void BoxWatcher::Poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    SeenBox seen;
    seen.Title = box->windowTitle();
    seen.Text = box->text();
    seen.Icon = box->icon();
    for (QAbstractButton* button : box->buttons())
        seen.Buttons << button->text();
    if (box->defaultButton())
        seen.DefaultButton = box->defaultButton()->text();
    const QRect area = box->screen()->availableGeometry();
    // The offsets in x and y are added: 1 and 1 pass, 2 and 1 do not.
    seen.CentredOnScreen = (box->frameGeometry().center() - area.center()).manhattanLength() <= 2;
    boxes_.push_back(seen);
    if (onBox_)
        onBox_();
    QTest::keyClick(box, Qt::Key_Escape);
}

} // namespace morvel::test
