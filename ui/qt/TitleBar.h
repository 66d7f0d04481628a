#pragma once

class QWidget;

namespace morvel {

// Asks the window manager for a title bar that shows the caption only: no system menu, no minimise,
// maximise or close button, and no resizing. Qt's window flags leave every function allowed when no
// button is asked for, so on X11 the Motif hints are set here in full; elsewhere the flags alone ask.
// Call it once the native window exists and before it is mapped.
void AskForCaptionOnlyTitleBar(QWidget& window);

} // namespace morvel
