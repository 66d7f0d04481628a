/*
 * Works out the top-left corner that centres a window and moves it there.
 */
#include "ui/qt/Centring.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace morvel {

void CentreOnWorkArea(QWidget& window, QScreen* screen)
{
    if (screen == nullptr)
        return;
    // move() places the frame's corner, hence frameGeometry(): 320 by 160 in 1920 by 1040 at 0, 0
    // goes to 800, 440.
    window.move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.frameGeometry().size(),
                                    screen->availableGeometry())
                    .topLeft());
}

} // namespace morvel
