#include "ui/ProgressBar.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <limits>

namespace morvel {
namespace {

struct StyleRange
{
    int maximum;
    int progress;
};

// The style takes int ranges. Both counts are halved together until they fit, which keeps the fraction;
// a range of 0 is drawn as 0 of 1, since the style shows 0 of 0 as a busy bar.
StyleRange ToStyleRange(std::int64_t max, std::int64_t position)
{
    max = std::max<std::int64_t>(max, 0);
    position = std::clamp<std::int64_t>(position, 0, max);
    while (max > std::numeric_limits<int>::max()) {
        max >>= 1;
        position >>= 1;
    }
    if (max == 0)
        return {1, 0};
    return {static_cast<int>(max), static_cast<int>(position)};
}

} // namespace

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent)
{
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
    const StyleRange range = ToStyleRange(max_, position_);
    return static_cast<double>(range.progress) / range.maximum;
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
    const int chunks = chunk > 1 ? (length + chunk) / chunk : length;
    std::int64_t progress = option.progress;
    std::int64_t range = option.maximum;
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
    const StyleRange range = ToStyleRange(max_, position_);
    QStyleOptionProgressBar option;
    option.initFrom(this);
    option.rect = rect().adjusted(1, 1, -1, -1);
    option.minimum = 0;
    option.maximum = range.maximum;
    option.progress = range.progress;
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
