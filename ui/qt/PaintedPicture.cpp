#include "ui/qt/PaintedPicture.h"

#include "ui/qt/Label.h"
#include "ui/qt/ProgressBar.h"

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
    return {line1_.Caption().toStdString(), line2_.isVisible() ? line2_.Caption().toStdString() : std::string(),
            bar_.isVisible() ? bar_.FilledWidth() : -1, button_.isEnabled()};
}

bool PaintedPicture::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint)
        return false;
    if (watched == &statusArea_) {
        const QRegion& region = static_cast<QPaintEvent*>(event)->region();
        screen_.StatusAreaPainted(line2_.isHidden() && region.intersects(line2_.geometry()),
                                  bar_.isHidden() && region.intersects(bar_.geometry()));
    } else if (watched == &line1_) {
        screen_.Line1Painted(line1_.Caption().toStdString());
    } else if (watched == &line2_) {
        screen_.Line2Painted(line2_.Caption().toStdString());
    } else if (watched == &bar_) {
        screen_.BarPainted(bar_.FilledWidth());
    } else if (watched == &button_) {
        screen_.ButtonPainted(button_.isEnabled());
    }
    return false;
}

} // namespace morvel
