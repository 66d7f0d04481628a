/*
 * Remembers what the window's changing parts last painted, so that it can be compared with what
 * they would paint now. An event filter copies a part's state into shown_ as its paint event
 * passes, while Current reads the same state live from the widgets. Shows and ShowsAllButTheFill
 * compare a picture with that record.
 */
#include "ui/PaintedPicture.h"

#include "ui/Label.h"
#include "ui/ProgressBar.h"

#include <QPaintEvent>
#include <QWidget>

namespace morvel {

PaintedPicture::PaintedPicture(QWidget& statusArea, Label& line1, Label& line2, ProgressBar& bar,
                               QWidget& button)
    : statusArea_(statusArea), line1_(line1), line2_(line2), bar_(bar), button_(button)
{
    for (QWidget* part : {&statusArea, static_cast<QWidget*>(&line1), static_cast<QWidget*>(&line2),
                          static_cast<QWidget*>(&bar), &button})
        part->installEventFilter(this);
}

WindowPicture PaintedPicture::Current() const
{
    return {line1_.Caption(), line2_.isVisible() ? line2_.Caption() : QString(),
            bar_.isVisible() ? bar_.FilledWidth() : -1, button_.isEnabled()};
}

bool PaintedPicture::Shows(const WindowPicture& picture) const
{
    return statusAreaPainted_ && line1Painted_ && buttonPainted_ && shown_ == picture;
}

bool PaintedPicture::ShowsAllButTheFill(const WindowPicture& picture) const
{
    WindowPicture sameFill = picture;
    sameFill.BarFill = shown_.BarFill;
    // A fill going from 40 to 48 passes, but from -1 to 0 the bar itself appears, which is more
    // than a change of fill.
    return picture.BarFill >= 0 && shown_.BarFill >= 0 && Shows(sameFill);
}

bool PaintedPicture::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint)
        return false;
    if (watched == &statusArea_) {
        // The status area paints over the place of a hidden line or bar; a shown one paints itself after.
        const QRegion& region = static_cast<QPaintEvent*>(event)->region();
        // A paint clipped elsewhere leaves the hidden line's old pixels on screen, so its record
        // stays.
        if (line2_.isHidden() && region.intersects(line2_.geometry()))
            shown_.Line2.clear();
        if (bar_.isHidden() && region.intersects(bar_.geometry()))
            shown_.BarFill = -1;
        statusAreaPainted_ = true;
    } else if (watched == &line1_) {
        shown_.Line1 = line1_.Caption();
        line1Painted_ = true;
    } else if (watched == &line2_) {
        shown_.Line2 = line2_.Caption();
    } else if (watched == &bar_) {
        shown_.BarFill = bar_.FilledWidth();
    } else if (watched == &button_) {
        shown_.ButtonEnabled = button_.isEnabled();
        buttonPainted_ = true;
    }
    // False lets the event go on to the part, which still has to paint itself.
    return false;
}

} // namespace morvel
