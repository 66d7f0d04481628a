/*
 * Draws one line of text in a widget kept exactly as large as that text. A new caption or font is
 * stored first and measured after, as FitToText reads both from the widget.
 */
#include "ui/Label.h"

#include <QFontMetrics>
#include <QPainter>

namespace morvel {

Label::Label(QWidget* parent, const QString& caption) : QWidget(parent), caption_(caption)
{
    // Qt then does not clear the background before a paint, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FitToText();
}

void Label::SetCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    FitToText();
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
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption_);
}

} // namespace morvel
