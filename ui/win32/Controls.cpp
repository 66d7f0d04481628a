/*
 * Builds the window's controls from system classes and paints the panels and the button by hand.
 * Panels and the button are subclassed: a panel fills and bevels itself and sends its children's
 * notifications straight to the root window, while the button turns Enter into a click.
 * DrawGlyphButton does the button's painting from the draw request that travels this way. Labels
 * are measured in their own font, so they are resized after the font is set and after each change
 * of text.
 */
#include "ui/win32/Controls.h"

#include "platform/win32/SystemText.h"
#include "ui/WindowLayout.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <vsstyle.h>

namespace morvel {
namespace {

// The id and the procedure together identify a subclass, so removal must name the same pair as
// installation.
constexpr UINT_PTR PanelSubclass = 1;
constexpr UINT_PTR ButtonSubclass = 2;

COLORREF ToColorRef(std::uint32_t rgb)
{
    // The input holds red in the high byte and COLORREF holds it in the low one: 0x112233 becomes
    // 0x00332211.
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Light on the top and left edges, shadow on the bottom and right ones.
void DrawRaisedBevel(HDC dc, RECT r)
{
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, light);
    // LineTo leaves out its end point. In a 10 by 10 rectangle at 0, 0 the light line covers x = 0
    // from y = 8 up and the top edge to x = 8, which leaves column 9 and row 9 to the shadow.
    MoveToEx(dc, r.left, r.bottom - 2, nullptr);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, dark);
    MoveToEx(dc, r.right - 1, r.top, nullptr);
    LineTo(dc, r.right - 1, r.bottom - 1);
    // Ending at left - 1 makes the line include the pixel at left.
    LineTo(dc, r.left - 1, r.bottom - 1);
    // A pen must be out of the DC before it is deleted.
    SelectObject(dc, old);
    DeleteObject(light);
    DeleteObject(dark);
}

// What a panel needs to paint itself. CreatePanel allocates one per panel, and PanelProc deletes
// it when the window is destroyed.
struct PanelLook
{
    COLORREF Colour;
    bool InnerBevel;
};

LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data)
{
    const auto* look = reinterpret_cast<const PanelLook*>(data);
    switch (message) {
    case WM_ERASEBKGND:
        // Claims the erasing as done, because WM_PAINT fills the whole client area; erasing first
        // would only add flicker.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(panel, &paint);
        RECT r;
        GetClientRect(panel, &r);
        // The system brush belongs to Windows, so only a brush created here is deleted below.
        HBRUSH fill = VisualStyles() ? GetSysColorBrush(COLOR_BTNFACE) : CreateSolidBrush(look->Colour);
        FillRect(dc, &r, fill);
        if (!VisualStyles())
            DeleteObject(fill);
        DrawRaisedBevel(dc, r);
        if (look->InnerBevel)
            DrawRaisedBevel(dc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1});
        EndPaint(panel, &paint);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_DRAWITEM:
    case WM_COMMAND:
        // The main window knows the labels' colours, the button's glyphs and what a click does.
        return SendMessageW(GetAncestor(panel, GA_ROOT), message, w, l);
    case WM_NCDESTROY:
        // This is the last message the window gets, so the look is released here and is not used
        // afterwards.
        RemoveWindowSubclass(panel, PanelProc, PanelSubclass);
        delete look;
        break;
    }
    return DefSubclassProc(panel, message, w, l);
}

LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR)
{
    // The system presses a button on Enter only in dialogs; this one takes it wherever it has the focus.
    if (message == WM_KEYDOWN && w == VK_RETURN) {
        // Sends the parent the same WM_COMMAND as a mouse click, so both take one path through the
        // panel.
        SendMessageW(button, BM_CLICK, 0, 0);
        return 0;
    }
    // In a loop that handles dialog keys, this answer leaves Enter to the button. l is null when
    // the question is not about a particular message.
    if (message == WM_GETDLGCODE && l != 0 && reinterpret_cast<const MSG*>(l)->wParam == VK_RETURN)
        return DLGC_WANTALLKEYS;
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(button, ButtonProc, ButtonSubclass);
    return DefSubclassProc(button, message, w, l);
}

SIZE TextSize(HWND control, const std::wstring& text)
{
    HDC dc = GetDC(control);
    // A DC from GetDC does not carry the control's font, so without this the text would be
    // measured in another one.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The height comes from the font, so an empty caption still gets a full line's height.
    size.cy = metrics.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size;
}

void FitToText(HWND label)
{
    const std::wstring text = win32::Widen(LabelCaption(label));
    const SIZE size = TextSize(label, text);
    SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Items are centred on the face's height with the remainder of an odd difference going below.
int CentredTop(int faceTop, int faceHeight, int itemHeight)
{
    // A face of 25 and an item of 18 differ by 7, and (7 + 1) / 2 = 4 puts the item 4 pixels down
    // with 3 left under it.
    return faceTop + (faceHeight - itemHeight + 1) / 2;
}

void DrawGlyph(HDC dc, HBITMAP glyph, int left, int top, int width, int height)
{
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, glyph);
    // AC_SRC_ALPHA expects colours already multiplied by their alpha, as ToBitmap delivers them.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, left, top, width, height, source, 0, 0, width, height, blend);
    // Takes the caller's bitmap out again, since a bitmap can be selected into only one DC at a
    // time.
    SelectObject(source, old);
    DeleteDC(source);
}

void DrawCaption(HDC dc, int left, int top, const std::wstring& text, COLORREF colour)
{
    SetTextColor(dc, colour);
    TextOutW(dc, left, top, text.c_str(), static_cast<int>(text.size()));
}

} // namespace

bool VisualStyles()
{
    // Asked anew on each paint, so the controls follow a theme switched on or off while the window
    // is open.
    return IsAppThemed() && IsThemeActive();
}

HWND CreatePanel(HWND parent, int left, int top, int width, int height, std::uint32_t colour, bool innerBevel)
{
    HWND panel = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                 left, top, width, height, parent, nullptr, nullptr, nullptr);
    // The subclass takes ownership of the look.
    SetWindowSubclass(panel, PanelProc, PanelSubclass,
                      reinterpret_cast<DWORD_PTR>(new PanelLook{ToColorRef(colour), innerBevel}));
    return panel;
}

HWND CreateLabel(HWND parent, int id, int left, int top, HFONT font, const std::string& caption)
{
    // The 1 by 1 size is a placeholder until FitToText runs, which must come after WM_SETFONT
    // because it measures with the label's font. SS_NOPREFIX keeps an ampersand in the text
    // literal.
    HWND label = CreateWindowExW(0, L"STATIC", win32::Widen(caption).c_str(),
                                 WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, left, top, 1, 1,
                                 parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    FitToText(label);
    return label;
}

void SetLabelCaption(HWND label, const std::string& caption)
{
    if (caption == LabelCaption(label))
        return;
    SetWindowTextW(label, win32::Widen(caption).c_str());
    FitToText(label);
    InvalidateRect(label, nullptr, TRUE);
}

std::string LabelCaption(HWND label)
{
    // The buffer has room for the terminator, and the resize cuts the text to the characters
    // copied: "abc" takes 4 places and ends with 3.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(label, text.data(), static_cast<int>(text.size()))));
    return win32::Narrow(text);
}

HWND CreateGlyphButton(HWND parent, int id, int left, int top, int width, int height, HFONT font,
                       const std::string& caption)
{
    HWND button =
        CreateWindowExW(0, L"BUTTON", win32::Widen(caption).c_str(),
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_OWNERDRAW, left, top, width,
                        height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowSubclass(button, ButtonProc, ButtonSubclass, 0);
    return button;
}

void DrawGlyphButton(const DRAWITEMSTRUCT& item, const ButtonGlyphs& glyphs)
{
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;

    // A null theme, also when opening it fails, leads to the classic frame below.
    HTHEME theme = VisualStyles() ? OpenThemeData(item.hwndItem, L"BUTTON") : nullptr;
    if (theme != nullptr) {
        const int state = disabled ? PBS_DISABLED : pressed ? PBS_PRESSED : PBS_NORMAL;
        // Themed buttons can have see-through corners, so what lies behind is painted first.
        DrawThemeParentBackground(item.hwndItem, dc, &r);
        DrawThemeBackground(theme, dc, BP_PUSHBUTTON, state, &r, nullptr);
        CloseThemeData(theme);
    } else {
        DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    }

    const int border = layout::ButtonBorder;
    const RECT face{r.left + border, r.top + border, r.right - border, r.bottom - border};
    const int shift = pressed ? 1 : 0; // a pressed button's face moves one pixel down and right
    const int faceHeight = face.bottom - face.top;
    const int glyphLeft = face.left + layout::ButtonMargin + shift;
    DrawGlyph(dc, disabled ? glyphs.Disabled : glyphs.Enabled, glyphLeft,
              CentredTop(face.top, faceHeight, glyphs.Height) + shift, glyphs.Width, glyphs.Height);

    std::wstring caption(static_cast<std::size_t>(GetWindowTextLengthW(item.hwndItem)) + 1, L'\0');
    caption.resize(static_cast<std::size_t>(
        GetWindowTextW(item.hwndItem, caption.data(), static_cast<int>(caption.size()))));
    HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SetBkMode(dc, TRANSPARENT);
    // glyphLeft already contains the shift, so it is added again only for the vertical position.
    const int textLeft = glyphLeft + glyphs.Width + layout::ButtonSpacing;
    const int textTop = CentredTop(face.top, faceHeight, metrics.tmHeight) + shift;
    if (disabled) {
        // The light copy goes first, one pixel down and right, so that the shadow copy on top of
        // it looks engraved.
        DrawCaption(dc, textLeft + 1, textTop + 1, caption, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawCaption(dc, textLeft, textTop, caption, GetSysColor(COLOR_BTNSHADOW));
    } else {
        DrawCaption(dc, textLeft, textTop, caption, GetSysColor(COLOR_BTNTEXT));
    }
    SelectObject(dc, oldFont);

    if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        RECT focus{face.left + 2, face.top + 2, face.right - 2, face.bottom - 2};
        // The focus rectangle is drawn by XOR, and a second drawing would erase it, so it goes
        // last onto a freshly painted face.
        DrawFocusRect(dc, &focus);
    }
}

HWND CreateBar(HWND parent, int left, int top, int width, int height)
{
    // Without WS_VISIBLE the bar stays hidden until it is shown explicitly.
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, left, top, width, height, parent, nullptr,
                               nullptr, nullptr);
    SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    return bar;
}

} // namespace morvel
