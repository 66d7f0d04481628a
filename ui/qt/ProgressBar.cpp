/*
 * Draws a horizontal progress bar through the current Qt style and measures its fill. The setters
 * store raw 64-bit counts and only mark the widget; painting and both measurements bring them into
 * range afresh through ToBarRange. FilledWidth and paintEvent share StyleOption, so both work from
 * the same geometry.
 */
#include "ui/qt/ProgressBar.h"

#include "ui/BarRange.h"

#include <QPainter>
#include <QStyle>

#include <limits>

namespace morvel {

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent)
{
    // Qt does not clear the background first, so paintEvent has to cover the margin as well as the
    // bar.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProgressBar::SetMax(std::int64_t max)
{
    if (max == max_)
        return;
    max_ = max;
    update();
}

void ProgressBar::SetPosition(std::int64_t position)
{
    if (position == position_)
        return;
    position_ = position;
    update();
}

double ProgressBar::Fraction() const
{
    const BarRange range = ToBarRange(max_, position_);
    return static_cast<double>(range.Progress) / range.Maximum;
}

int ProgressBar::FilledWidth() const
{
    // The chunk rule of the classic style: as many whole chunks as the fraction reaches of the chunks
    // that fit, the last one cut to the bar's end, and the whole length once the range is reached.
    const QStyleOptionProgressBar option = StyleOption();
    const int chunk = style()->pixelMetric(QStyle::PM_ProgressBarChunkWidth, &option, this);
    const int length = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this).width();
    if (chunk <= 0 || length <= 0)
        return 0;
    // A length of 100 with chunks of 9 gives 109 / 9 = 12. Progress 50 of 100 then reaches 6
    // chunks, 54 pixels; progress 100 reaches 12, and as 108 exceeds 100 the whole length is
    // returned.
    const int chunks = chunk > 1 ? (length + chunk) / chunk : length;
    std::int64_t progress = option.progress;
    std::int64_t range = option.maximum;
    // Dividing both keeps the ratio up to rounding, and the test on range keeps the divisor below
    // from becoming 0.
    if (progress >= std::numeric_limits<int>::max() / chunks && range >= chunks) {
        progress /= chunks;
        range /= chunks;
    }
    const auto reached = static_cast<int>(progress * chunks / range);
    const int whole = reached * chunk > length ? reached - 1 : reached;
    return whole < reached ? length : whole * chunk;
}

QStyleOptionProgressBar ProgressBar::StyleOption() const
{
    const BarRange range = ToBarRange(max_, position_);
    QStyleOptionProgressBar option;
    option.initFrom(this);
    // initFrom sets rect to the whole widget, so the margin is cut after it.
    option.rect = rect().adjusted(1, 1, -1, -1);
    option.minimum = 0;
    option.maximum = range.Maximum;
    option.progress = range.Progress;
    option.textVisible = false;
    option.state |= QStyle::State_Horizontal;
    return option;
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    const QStyleOptionProgressBar option = StyleOption();
    style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
}

} // namespace morvel
