/*
 * Builds a Picture from the window's pixels on screen and counts paint events through an event
 * filter on six of its controls. A caption that changed but was not painted yet still reads as the
 * old text in Shown, while the title and the pointer come from live state.
 */
#include "tests/ui/ScreenLog.h"

#include "ui/qt/GlyphButton.h"
#include "ui/qt/Label.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/Panel.h"
#include "ui/qt/ProgressBar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>

namespace morvel::test {

void PrintTo(const Picture& p, std::ostream* out)
{
    *out << "{title \"" << p.Title.toStdString() << "\", status line \"" << p.StatusLine.toStdString()
         << "\", download line \"" << p.DownloadLine.toStdString() << "\", bar " << p.Bar << ", button "
         << (p.ButtonEnabled ? "enabled" : "greyed") << (p.Busy ? ", busy pointer}" : "}");
}

ScreenLog::ScreenLog(MainWindow& window) : window_(window), pixels_(window)
{
    for (QWidget* control :
         std::initializer_list<QWidget*>{window.Background, window.CloseButton, window.StatusArea,
                                         window.StatusLine, window.DownloadLine, window.Bar})
        control->installEventFilter(this);
}

Picture ScreenLog::Shown() const
{
    // One image serves all the readings, so they describe the same moment.
    const QImage screen = pixels_.OnScreen();
    Picture picture;
    picture.Title = window_.windowTitle();
    picture.StatusLine = pixels_.LineText(screen, *window_.StatusLine);
    picture.DownloadLine = pixels_.LineText(screen, *window_.DownloadLine);
    picture.Bar = pixels_.BarFill(screen);
    picture.ButtonEnabled = pixels_.ButtonEnabled(screen);
    picture.Busy = QGuiApplication::overrideCursor() != nullptr;
    return picture;
}

bool ScreenLog::eventFilter(QObject* watched, QEvent* event)
{
    // A control's first paint makes its entry, from 0 to 1; without an entry, Paints gives 0.
    if (event->type() == QEvent::Paint)
        ++paints_[watched];
    return false;
}

} // namespace morvel::test
