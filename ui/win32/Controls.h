#pragma once

#include "ui/Pictures.h"

#include <windows.h>

#include <string>

namespace morvel {

// The window's controls on the system's own classes: STATIC for the panels and the labels, BUTTON for
// the close button and msctls_progress32 for the bar. The panels paint themselves, and pass what their
// children report (colours, clicks, the button's drawing) on to the main window.

HWND CreatePanel(HWND parent, int left, int top, int width, int height, std::uint32_t colour,
                 bool innerBevel);

// A label takes the size of its text in its font; its left and top edges stay put.
HWND CreateLabel(HWND parent, int id, int left, int top, HFONT font, const std::string& caption);
// An equal text changes nothing; another is taken, the label resized to it and marked for repainting.
void SetLabelCaption(HWND label, const std::string& caption);
std::string LabelCaption(HWND label);

// The close button, drawn by DrawGlyphButton; Enter presses it as Space does.
HWND CreateGlyphButton(HWND parent, int id, int left, int top, int width, int height, HFONT font,
                       const std::string& caption);
struct ButtonGlyphs
{
    HBITMAP Enabled;
    HBITMAP Disabled;
    int Width;
    int Height;
};
void DrawGlyphButton(const DRAWITEMSTRUCT& item, const ButtonGlyphs& glyphs);

HWND CreateBar(HWND parent, int left, int top, int width, int height);

// Whether the controls draw with visual styles: then the panels and labels show the window's face colour
// through them, and only the panels' bevels are seen.
bool VisualStyles();

} // namespace morvel
