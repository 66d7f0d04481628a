#include "ui/qt/GlyphButton.h"

#include "ui/WindowLayout.h"
#include "ui/qt/Glyphs.h"

#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace morvel {
namespace {

using layout::ButtonBorder;
using layout::ButtonMargin;
using layout::ButtonSpacing;

// Items are centred on the face's height with the remainder of an odd difference going below.
int CentredTop(int faceTop, int faceHeight, int itemHeight)
{
    return faceTop + (faceHeight - itemHeight + 1) / 2;
}

} // namespace

GlyphButton::GlyphButton(QWidget* parent, const QString& caption, const QImage& glyph)
    : QPushButton(caption, parent), glyph_(QPixmap::fromImage(TransparentGlyph(glyph))),
      disabledGlyph_(QPixmap::fromImage(
          DisabledGlyph(glyph, palette().color(QPalette::Light), palette().color(QPalette::Dark))))
{
    setAutoDefault(false);
    // The classic bevel fills the whole button, so Qt need not paint the panel beneath it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect GlyphButton::Face() const
{
    return rect().adjusted(ButtonBorder, ButtonBorder, -ButtonBorder, -ButtonBorder);
}

QRect GlyphButton::GlyphRect() const
{
    const QRect face = Face();
    return {face.left() + ButtonMargin, CentredTop(face.top(), face.height(), glyph_.height()),
            glyph_.width(), glyph_.height()};
}

QRect GlyphButton::CaptionRect() const
{
    const QRect face = Face();
    const QFontMetrics metrics(font());
    return {GlyphRect().right() + 1 + ButtonSpacing, CentredTop(face.top(), face.height(), metrics.height()),
            metrics.horizontalAdvance(text()), metrics.height()};
}

void GlyphButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    // A pressed button's face moves one pixel down and right.
    const QPoint shift = isDown() ? QPoint(1, 1) : QPoint(0, 0);
    painter.drawPixmap(GlyphRect().topLeft() + shift, isEnabled() ? glyph_ : disabledGlyph_);

    const QRect caption = CaptionRect().translated(shift);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    if (isEnabled()) {
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(caption, flags, text());
    } else {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(caption.translated(1, 1), flags, text());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(caption, flags, text());
    }

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = Face().adjusted(2, 2, -2, -2);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

void GlyphButton::keyPressEvent(QKeyEvent* event)
{
    // Qt presses a button on Enter only in dialogs; this one takes it wherever it has the focus.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace morvel
