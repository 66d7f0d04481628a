#pragma once

#include <QString>

namespace morvel {

// The message box: modal, the application title as caption, the text, no icon, one default "OK" button
// that Escape presses too, centred on the screen of the active window. Returns once dismissed.
void ShowMessageBox(const QString& text);

// The error box: the same, with the stop icon.
void ShowErrorBox(const QString& text);

} // namespace morvel
