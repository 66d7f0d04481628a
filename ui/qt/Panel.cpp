#include "ui/qt/Panel.h"

#include <QPainter>
#include <QPalette>

namespace morvel {
namespace {

// Light on the top and left edges, shadow on the bottom and right ones.
void DrawRaisedBevel(QPainter& painter, const QRect& r, const QPalette& palette)
{
    painter.setPen(palette.color(QPalette::Light));
    painter.drawLine(r.left(), r.top(), r.right() - 1, r.top());
    painter.drawLine(r.left(), r.top(), r.left(), r.bottom() - 1);
    painter.setPen(palette.color(QPalette::Dark));
    painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
    painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
}

} // namespace

Panel::Panel(QWidget* parent, const QColor& color, bool innerBevel) : QWidget(parent), innerBevel_(innerBevel)
{
    QPalette own = palette();
    own.setColor(QPalette::Window, color);
    setPalette(own);
    // Every pixel is painted here, so Qt need not paint what lies beneath first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    DrawRaisedBevel(painter, rect(), palette());
    if (innerBevel_)
        DrawRaisedBevel(painter, rect().adjusted(1, 1, -1, -1), palette());
}

} // namespace morvel
