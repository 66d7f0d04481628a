#pragma once

class QScreen;
class QWidget;

namespace morvel {

// Moves window, frame included, to the middle of the work area (the display less the task bar) of
// screen; does nothing without a screen.
void CentreOnWorkArea(QWidget& window, QScreen* screen);

} // namespace morvel
