#include "ui/Repaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace morvel {

void Update(QWidget& control)
{
    // The request that the event loop would serve later, served now: it paints the marked regions only.
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(control.window(), &request);
}

void Refresh(QWidget& control)
{
    control.repaint();
}

} // namespace morvel
