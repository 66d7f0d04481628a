#include "ui/qt/Repaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace morvel {
namespace {

// Qt repaints a widget without the opaque widgets inside it, so each is marked on its own.
void MarkWithEverythingInside(QWidget& control)
{
    control.update();
    for (QWidget* inside : control.findChildren<QWidget*>())
        if (inside->isVisible())
            inside->update();
}

} // namespace

void Update(QWidget& control)
{
    // The request the event loop would serve later, served now: it paints the marked regions only.
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(control.window(), &request);
}

void Refresh(QWidget& control)
{
    MarkWithEverythingInside(control);
    Update(control);
}

} // namespace morvel
