/*
 * Keeps a record of what the status window's parts last painted, to be compared with what they
 * would paint now. An event filter on each part catches its paint events and passes the state
 * being drawn to the ScreenPicture. The parts are held by reference, so they must outlive any call
 * to Current().
 */
#include "ui/qt/PaintedPicture.h"

#include "ui/qt/Label.h"
#include "ui/qt/ProgressBar.h"

#include <QPaintEvent>
#include <QWidget>

namespace morvel {

PaintedPicture::PaintedPicture(QWidget& statusArea, Label& statusLine, Label& downloadLine, ProgressBar& bar,
                               QWidget& button)
    : statusArea_(statusArea), statusLine_(statusLine), downloadLine_(downloadLine), bar_(bar),
      button_(button)
{
    for (QWidget* part : {&statusArea, static_cast<QWidget*>(&statusLine),
                          static_cast<QWidget*>(&downloadLine), static_cast<QWidget*>(&bar), &button})
        part->installEventFilter(this);
}

WindowPicture PaintedPicture::Current() const
{
    // A hidden line counts as empty text and a hidden bar as -1, which keeps it apart from a shown
    // bar with a fill of 0.
    return {statusLine_.Caption().toStdString(),
            downloadLine_.isVisible() ? downloadLine_.Caption().toStdString() : std::string(),
            bar_.isVisible() ? bar_.FilledWidth() : -1, button_.isEnabled()};
}

bool PaintedPicture::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint)
        return false;
    if (watched == &statusArea_) {
        const QRegion& region = static_cast<QPaintEvent*>(event)->region();
        // The panel's fill covers the place of a hidden child, which does not paint itself again;
        // a paint region that misses that place leaves its flag false.
        screen_.StatusAreaPainted(downloadLine_.isHidden() && region.intersects(downloadLine_.geometry()),
                                  bar_.isHidden() && region.intersects(bar_.geometry()));
    } else if (watched == &statusLine_) {
        screen_.StatusLinePainted(statusLine_.Caption().toStdString());
    } else if (watched == &downloadLine_) {
        screen_.DownloadLinePainted(downloadLine_.Caption().toStdString());
    } else if (watched == &bar_) {
        screen_.BarPainted(bar_.FilledWidth());
    } else if (watched == &button_) {
        screen_.ButtonPainted(button_.isEnabled());
    }
    // The filter runs before the part's own handler, and false lets the paint go on to it.
    return false;
}

} // namespace morvel
