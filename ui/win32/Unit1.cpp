#include "ui/win32/Unit1.h"

#include "platform/SystemServices.h"
#include "ui/BarRange.h"
#include "ui/Pictures.h"
#include "ui/WindowLayout.h"
#include "ui/win32/Application.h"
#include "ui/win32/Bitmaps.h"
#include "ui/win32/MessageBox.h"
#include "ui/win32/WideText.h"
#include "update/DownloadClient.h"
#include "update/UpdateSequence.h"

#include <commctrl.h>

#include <stdexcept>

namespace morvel {

Tclntact* clntact = nullptr;

namespace {

constexpr wchar_t WindowClass[] = L"Tclntact";
constexpr UINT_PTR Timer1 = 1;
constexpr UINT_PTR PartSubclass = 3;
constexpr int Label1Id = 101;
constexpr int Label2Id = 102;
constexpr int BitBtn2Id = 103;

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
                       Utf8ToWide(family).c_str());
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

Tclntact::Tclntact(int argc, const char* const* argv, std::chrono::milliseconds workEndPause)
    : workEndPause_(workEndPause)
{
    BuildLayout();
    if (argc <= 1) {
        // Nothing to update: no timer event may start the run, however long the message stays open.
        DisableStartTimer();
        Record = RecordWithoutArguments();
        ShowMessage(layout::NoArguments);
        Application::Instance().Terminate();
    }
    Settings = LaunchSettings::FromArguments(argc, argv);
}

Tclntact::~Tclntact()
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

void Tclntact::BuildLayout()
{
    icon_ = ToIcon(ApplicationIconPixels());
    RegisterWindowClass(icon_);
    // A thin fixed border and a title bar with the caption only: no system menu, so no icon and no
    // buttons on it. The task-bar button belongs to this window.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_APPWINDOW;
    RECT frame{0, 0, layout::ClientWidth, layout::ClientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    window_ = CreateWindowExW(exStyle, WindowClass, Utf8ToWide(layout::WindowCaption).c_str(), style,
                              CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr)
        throw std::runtime_error("cannot create the main window");
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Tclntact::WindowProc));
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
    Panel1 = CreatePanel(window_, layout::Panel1.Left, layout::Panel1.Top, layout::Panel1.Width,
                         layout::Panel1.Height, White, false);
    BitBtn2 = CreateBitBtn(Panel1, BitBtn2Id, layout::BitBtn2.Left, layout::BitBtn2.Top, layout::BitBtn2.Width,
                           layout::BitBtn2.Height, statusFont_, ButtonCaption);
    Panel2 = CreatePanel(Panel1, layout::Panel2.Left, layout::Panel2.Top, layout::Panel2.Width,
                         layout::Panel2.Height, SkyBlue, true);
    Label1 = CreateLabel(Panel2, Label1Id, Label1At.Left, Label1At.Top, statusFont_, Connecting);
    Label2 = CreateLabel(Panel2, Label2Id, Label2At.Left, Label2At.Top, statusFont_, WaitingForDownload);
    ShowWindow(Label2, SW_HIDE);
    Bar = CreateBar(Panel2, layout::Bar.Left, layout::Bar.Top, layout::Bar.Width, layout::Bar.Height);
    for (HWND part : {Panel2, Label1, Label2, Bar})
        SetWindowSubclass(part, &Tclntact::PartProc, PartSubclass, reinterpret_cast<DWORD_PTR>(this));

    // The start delay counts from here, the building of the window, not from its first showing.
    if (SetTimer(window_, Timer1, StartDelayMs, nullptr) == 0)
        throw std::runtime_error("Not enough timers available");

    Http.OnConnected = [this](HttpClient& sender) { HttpConnected(sender); };
    Http.OnDisconnected = [this](HttpClient& sender) { HttpDisconnected(sender); };
    Http.OnWorkBegin = [this](HttpClient& sender, TWorkMode mode, std::int64_t max) {
        HttpWorkBegin(sender, mode, max);
    };
    Http.OnWork = [this](HttpClient& sender, TWorkMode mode, std::int64_t count) {
        HttpWork(sender, mode, count);
    };
    Http.OnWorkEnd = [this](HttpClient& sender, TWorkMode mode) { HttpWorkEnd(sender, mode); };

    SetFocus(BitBtn2);
}

void Tclntact::Show()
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
    SetFocus(BitBtn2);
}

LRESULT CALLBACK Tclntact::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    auto* self = reinterpret_cast<Tclntact*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, w, l);
    try {
        return self->Handle(message, w, l);
    } catch (...) { // a failure escaping an event handler is shown, and the program goes on
        Application::Instance().ShowException(std::current_exception());
        return 0;
    }
}

LRESULT Tclntact::Handle(UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_TIMER:
        if (w == Timer1)
            Timer1Timer();
        return 0;
    case WM_COMMAND:
        if (LOWORD(w) == BitBtn2Id && HIWORD(w) == BN_CLICKED)
            BitBtn2Click();
        return 0;
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        DrawBitBtn(item, glyphs_);
        screen_.ButtonPainted((item.itemState & ODS_DISABLED) == 0);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(w);
        const bool navy = reinterpret_cast<HWND>(l) == Label1;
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

LRESULT CALLBACK Tclntact::PartProc(HWND part, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data)
{
    if (message == WM_PAINT)
        reinterpret_cast<Tclntact*>(data)->PartPainting(part);
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(part, &Tclntact::PartProc, PartSubclass);
    return DefSubclassProc(part, message, w, l);
}

// Follows what each paint puts on the screen, before the part paints it.
void Tclntact::PartPainting(HWND part)
{
    if (part == Panel2) {
        // The status area paints over the place of a hidden line or bar; a shown one paints itself after.
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        GetUpdateRgn(Panel2, region, FALSE);
        screen_.StatusAreaPainted(!IsWindowVisible(Label2) && Intersects(region, Label2),
                                  !IsWindowVisible(Bar) && Intersects(region, Bar));
        DeleteObject(region);
    } else if (part == Label1) {
        screen_.Line1Painted(LabelCaption(Label1));
    } else if (part == Label2) {
        screen_.Line2Painted(LabelCaption(Label2));
    } else if (part == Bar) {
        screen_.BarPainted(BarFill());
    }
}

WindowPicture Tclntact::Current() const
{
    return {LabelCaption(Label1), IsWindowVisible(Label2) ? LabelCaption(Label2) : std::string(),
            IsWindowVisible(Bar) ? BarFill() : -1, IsWindowEnabled(BitBtn2) != FALSE};
}

// The filled width of the bar proper, one pixel inside the control's bounds.
int Tclntact::BarFill() const
{
    const BarRange range = ToBarRange(barMax_, barPosition_);
    const std::int64_t length = layout::Bar.Width - 2;
    return static_cast<int>(length * range.Progress / range.Maximum);
}

void Tclntact::BitBtn2Click()
{
    if (Http.Connected())
        Http.Disconnect();
    Close();
}

void Tclntact::Timer1Timer()
{
    HttpDownloadClient client(Http);
    SystemServices system = MakeSystemServices();
    // Stays only when a failure escapes the sequence on its way to the error box.
    Record = RecordOfStopByFailure();
    Record = RunUpdateSequence({Settings, *this, client, *system.Files, *system.Launcher}).Line();
}

void Tclntact::HttpConnected(HttpClient&)
{
    ShowConnected(*this);
}

void Tclntact::HttpWorkBegin(HttpClient&, TWorkMode, std::int64_t AWorkCountMax)
{
    ShowWorkBegin(*this, AWorkCountMax);
}

void Tclntact::HttpWork(HttpClient&, TWorkMode, std::int64_t AWorkCount)
{
    ShowWork(*this, AWorkCount);
}

void Tclntact::HttpWorkEnd(HttpClient&, TWorkMode)
{
    ShowWorkEnd(*this, workEndPause_);
}

void Tclntact::HttpDisconnected(HttpClient&)
{
    ShowDisconnected(*this);
}

void Tclntact::SetLine1(const std::string& text)
{
    SetLabelCaption(Label1, text);
}

void Tclntact::SetLine2(const std::string& text)
{
    SetLabelCaption(Label2, text);
}

void Tclntact::HideBar()
{
    ShowWindow(Bar, SW_HIDE);
}

void Tclntact::SetButtonEnabled(bool enabled)
{
    EnableWindow(BitBtn2, enabled ? TRUE : FALSE);
}

void Tclntact::SetBusyPointer(bool busy)
{
    busyPointer_ = busy;
    SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

// Refresh of the area, left out where the screen shows the picture already, and narrowed to the bar when
// only its fill moved.
void Tclntact::RepaintChanges(RepaintArea area)
{
    HWND target = area == RepaintArea::Window ? window_ : Panel2;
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

void Tclntact::DisableStartTimer()
{
    KillTimer(window_, Timer1);
}

void Tclntact::SetBarMax(std::int64_t max)
{
    barMax_ = max;
    ShowBarCounts();
}

void Tclntact::SetBarPosition(std::int64_t position)
{
    barPosition_ = position;
    ShowBarCounts();
}

void Tclntact::ShowBarCounts()
{
    const BarRange range = ToBarRange(barMax_, barPosition_);
    SendMessageW(Bar, PBM_SETRANGE32, 0, range.Maximum);
    SendMessageW(Bar, PBM_SETPOS, static_cast<WPARAM>(range.Progress), 0);
}

void Tclntact::ShowDownloadLine()
{
    ShowWindow(Label2, SW_SHOWNA);
}

void Tclntact::ShowBar()
{
    ShowWindow(Bar, SW_SHOWNA);
}

void Tclntact::SetCaption(const std::string& caption)
{
    SetWindowTextW(window_, Utf8ToWide(caption).c_str());
}

void Tclntact::ShowMessage(const std::string& text)
{
    ShowMessageBox(text);
}

void Tclntact::Close()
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
