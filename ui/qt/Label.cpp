/*
 * Draws one caption that is held twice, as the string to compare and measure and as the prepared
 * text to paint. A new caption must reach both before the label is refitted, or the size and the
 * drawn text would disagree.
 */
#include "ui/qt/Label.h"

#include <QFontMetrics>
#include <QPainter>

namespace morvel {

Label::Label(QWidget* parent, const QString& caption) : QWidget(parent), caption_(caption), laidOut_(caption)
{
    laidOut_.setTextFormat(Qt::PlainText);
    laidOut_.setPerformanceHint(QStaticText::AggressiveCaching);
    setAttribute(Qt::WA_OpaquePaintEvent);
    FitToText();
}

void Label::SetCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    laidOut_.setText(caption);
    FitToText();
    // Needed besides the resize, which does nothing when the new text measures the same as the
    // old.
    update();
}

void Label::SetFont(const QFont& font)
{
    setFont(font);
    FitToText();
}

void Label::FitToText()
{
    const QFontMetrics metrics(font());
    resize(metrics.horizontalAdvance(caption_), metrics.height());
}

void Label::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawStaticText(0, 0, laidOut_);
}

} // namespace morvel
