#pragma once

#include <string>

namespace morvel {

// The message box: modal, the application's title as caption, the text, no icon, one default "OK"
// button that Enter and Escape both press. The system's task dialog where it offers one and draws with
// visual styles, else the plain system message box. Returns once it is dismissed.
void ShowMessageBox(const std::string& text);

// The error box: the same caption, the stop icon, one OK button.
void ShowErrorBox(const std::string& text);

} // namespace morvel
