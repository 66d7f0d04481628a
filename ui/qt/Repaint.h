#pragma once

class QWidget;

namespace morvel {

// The two forced repaints of the window, both done before returning and without the event loop, so no
// input and no other event is delivered meanwhile.

// Paints at once what is marked for repainting. Qt keeps the marks per window, so this paints every
// marked region of control's window.
void Update(QWidget& control);

// Marks the whole control, the controls inside it included, and paints it at once.
void Refresh(QWidget& control);

} // namespace morvel
