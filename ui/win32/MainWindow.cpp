#include "ui/win32/MainWindow.h"

#include "platform/win32/SystemText.h"
#include "ui/BarRange.h"
#include "ui/Pictures.h"
#include "ui/WindowLayout.h"
#include "ui/win32/Application.h"
#include "ui/win32/Bitmaps.h"

#include <commctrl.h>

#include <stdexcept>

namespace morvel {

namespace {

constexpr wchar_t WindowClass[] = L"MainWindow";
constexpr UINT_PTR PartSubclass = 3;
constexpr int StatusLineId = 101;
constexpr int DownloadLineId = 102;
constexpr int CloseButtonId = 103;

COLORREF ToColorRef(std::uint32_t rgb)
{
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A font by its pixel height, at 96 dots per inch as the layout is; where the family is missing the
// system's font mapper picks the nearest sans-serif face.
HFONT FontOf(const char* family, int pixelHeight, bool bold, DWORD charset)
{
    return CreateFontW(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, charset,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS,
                       win32::Widen(family).c_str());
}

void RegisterWindowClass(HICON icon)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW; // replaced by the window's own once it exists
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = icon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = WindowClass;
    RegisterClassExW(&windowClass); // fails harmlessly when a former window registered it
}

bool Intersects(HRGN region, HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return RectInRegion(region, &r) != FALSE;
}

} // namespace

MainWindow::MainWindow(int argc, const char* const* argv, std::chrono::milliseconds workEndPause,
                       SystemServices system)
    : LauncherWindow(workEndPause)
{
    BuildLayout();
    MakeRun(argc, argv, std::move(system));
}

MainWindow::~MainWindow()
{
    SetBusyPointer(false);
    if (window_ != nullptr) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    DeleteObject(windowFont_);
    DeleteObject(statusFont_);
    DeleteObject(glyphs_.Enabled);
    DeleteObject(glyphs_.Disabled);
    DestroyIcon(icon_);
}

void MainWindow::BuildLayout()
{
    icon_ = ToIcon(ApplicationIconPixels());
    RegisterWindowClass(icon_);
    // A thin fixed border and a title bar with the caption only: no system menu, so no icon and no
    // buttons on it. The task-bar button belongs to this window.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_APPWINDOW;
    RECT frame{0, 0, layout::ClientWidth, layout::ClientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    window_ = CreateWindowExW(exStyle, WindowClass, win32::Widen(layout::WindowCaption).c_str(), style,
                              CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                              frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr)
        throw std::runtime_error("cannot create the main window");
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::WindowProc));
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));

    windowFont_ = FontOf(layout::WindowFont, layout::WindowFontPixels, false, DEFAULT_CHARSET);
    statusFont_ = FontOf(layout::StatusFont, layout::StatusFontPixels, true, ANSI_CHARSET);
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(windowFont_), FALSE);

    // GetSysColor gives 0x00BBGGRR; the pictures take 0xRRGGBB.
    auto systemRgb = [](int index) {
        const COLORREF c = GetSysColor(index);
        return std::uint32_t{GetRValue(c)} << 16 | std::uint32_t{GetGValue(c)} << 8 | GetBValue(c);
    };
    const Picture glyph = StopGlyphPixels();
    glyphs_ = {ToBitmap(TransparentGlyph(glyph)),
               ToBitmap(DisabledGlyph(glyph, systemRgb(COLOR_BTNHIGHLIGHT), systemRgb(COLOR_BTNSHADOW))),
               glyph.Width, glyph.Height};

    using namespace layout;
    Background = CreatePanel(window_, layout::Background.Left, layout::Background.Top,
                             layout::Background.Width, layout::Background.Height, White, false);
    CloseButton =
        CreateGlyphButton(Background, CloseButtonId, layout::CloseButton.Left, layout::CloseButton.Top,
                          layout::CloseButton.Width, layout::CloseButton.Height, statusFont_, ButtonCaption);
    StatusArea = CreatePanel(Background, layout::StatusArea.Left, layout::StatusArea.Top,
                             layout::StatusArea.Width, layout::StatusArea.Height, SkyBlue, true);
    StatusLine =
        CreateLabel(StatusArea, StatusLineId, StatusLineAt.Left, StatusLineAt.Top, statusFont_, Connecting);
    DownloadLine = CreateLabel(StatusArea, DownloadLineId, DownloadLineAt.Left, DownloadLineAt.Top,
                               statusFont_, WaitingForDownload);
    ShowWindow(DownloadLine, SW_HIDE);
    Bar = CreateBar(StatusArea, layout::Bar.Left, layout::Bar.Top, layout::Bar.Width, layout::Bar.Height);
    for (HWND part : {StatusArea, StatusLine, DownloadLine, Bar})
        SetWindowSubclass(part, &MainWindow::PartProc, PartSubclass, reinterpret_cast<DWORD_PTR>(this));

    // The start delay counts from here, the building of the window, not from its first showing.
    if (SetTimer(window_, StartTimerId, StartDelayMs, nullptr) == 0)
        throw std::runtime_error("Not enough timers available");

    SetFocus(CloseButton);
}

void MainWindow::Show()
{
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame;
    GetWindowRect(window_, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    SetFocus(CloseButton);
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, w, l);
    try {
        return self->Handle(message, w, l);
    } catch (...) { // a failure escaping an event handler is shown, and the program goes on
        Application::Instance().ShowException(std::current_exception());
        return 0;
    }
}

LRESULT MainWindow::Handle(UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_TIMER:
        if (w == StartTimerId)
            Run().OnStartDelayElapsed();
        return 0;
    case WM_COMMAND:
        if (LOWORD(w) == CloseButtonId && HIWORD(w) == BN_CLICKED)
            Run().OnCloseClicked();
        return 0;
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        DrawGlyphButton(item, glyphs_);
        screen_.ButtonPainted((item.itemState & ODS_DISABLED) == 0);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(w);
        const bool navy = reinterpret_cast<HWND>(l) == StatusLine;
        SetTextColor(dc, navy ? ToColorRef(layout::Navy) : GetSysColor(COLOR_WINDOWTEXT));
        if (VisualStyles()) {
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        // Without visual styles a label fills its rectangle with the status area's sky blue first.
        static HBRUSH skyBlue = CreateSolidBrush(ToColorRef(layout::SkyBlue));
        SetBkColor(dc, ToColorRef(layout::SkyBlue));
        return reinterpret_cast<LRESULT>(skyBlue);
    }
    case WM_SETCURSOR:
        if (busyPointer_) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        // A close asked by the window system takes the path of Close: the window stays until the end.
        Close();
        return 0;
    }
    return DefWindowProcW(window_, message, w, l);
}

LRESULT CALLBACK MainWindow::PartProc(HWND part, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data)
{
    if (message == WM_PAINT)
        reinterpret_cast<MainWindow*>(data)->PartPainting(part);
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(part, &MainWindow::PartProc, PartSubclass);
    return DefSubclassProc(part, message, w, l);
}

// Follows what each paint puts on the screen, before the part paints it.
void MainWindow::PartPainting(HWND part)
{
    if (part == StatusArea) {
        // The status area paints over the place of a hidden line or bar; a shown one paints itself after.
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        GetUpdateRgn(StatusArea, region, FALSE);
        screen_.StatusAreaPainted(!IsWindowVisible(DownloadLine) && Intersects(region, DownloadLine),
                                  !IsWindowVisible(Bar) && Intersects(region, Bar));
        DeleteObject(region);
    } else if (part == StatusLine) {
        screen_.StatusLinePainted(LabelCaption(StatusLine));
    } else if (part == DownloadLine) {
        screen_.DownloadLinePainted(LabelCaption(DownloadLine));
    } else if (part == Bar) {
        screen_.BarPainted(BarFill());
    }
}

WindowPicture MainWindow::Current() const
{
    return {LabelCaption(StatusLine),
            IsWindowVisible(DownloadLine) ? LabelCaption(DownloadLine) : std::string(),
            IsWindowVisible(Bar) ? BarFill() : -1, IsWindowEnabled(CloseButton) != FALSE};
}

// The filled width of the bar proper, one pixel inside the control's bounds.
int MainWindow::BarFill() const
{
    const BarRange range = ToBarRange(barMax_, barPosition_);
    const std::int64_t length = layout::Bar.Width - 2;
    return static_cast<int>(length * range.Progress / range.Maximum);
}

void MainWindow::SetBusyPointer(bool busy)
{
    busyPointer_ = busy;
    SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

// Refresh of the area, left out where the screen shows the picture already, and narrowed to the bar when
// only its fill moved.
void MainWindow::RepaintChanges(RepaintArea area)
{
    HWND target = area == RepaintArea::Window ? window_ : StatusArea;
    switch (screen_.RepaintFor(Current())) {
    case NeededRepaint::Nothing:
        return;
    case NeededRepaint::BarOnly:
        target = Bar;
        break;
    case NeededRepaint::Area:
        break;
    }
    RedrawWindow(target, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void MainWindow::SetBarMax(std::int64_t max)
{
    barMax_ = max;
    ShowBarCounts();
}

void MainWindow::SetBarPosition(std::int64_t position)
{
    barPosition_ = position;
    ShowBarCounts();
}

void MainWindow::ShowBarCounts()
{
    const BarRange range = ToBarRange(barMax_, barPosition_);
    SendMessageW(Bar, PBM_SETRANGE32, 0, range.Maximum);
    SendMessageW(Bar, PBM_SETPOS, static_cast<WPARAM>(range.Progress), 0);
}

void MainWindow::ShowUpdateCaption()
{
    SetWindowTextW(window_, win32::Widen(layout::UpdateCaption).c_str());
}

void MainWindow::Close()
{
    // The window keeps its last picture to the end: the loop would otherwise paint what the run marked
    // but never painted, in the same pass that takes the end request.
    if (!closing_) {
        closing_ = true;
        SendMessageW(window_, WM_SETREDRAW, FALSE, 0);
    }
    Application::Instance().Terminate();
}

} // namespace morvel
