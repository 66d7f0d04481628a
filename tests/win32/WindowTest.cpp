// The Win32 main window: its layout at first show, and what each event of the client changes and paints.
#include "tests/support/WorkFolder.h"
#include "ui/Pictures.h"
#include "ui/WindowLayout.h"
#include "ui/win32/Application.h"
#include "ui/win32/Controls.h"
#include "ui/win32/MainWindow.h"
#include "update/UpdateSequence.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace morvel {
namespace {

using std::chrono::milliseconds;

// GetWindowRect answers in screen coordinates. The rectangle is mapped as two points, its top left
// and bottom right corners, into the window's client area.
RECT InWindow(HWND control, HWND window)
{
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Whether part has changes marked for repainting that no paint has served yet.
bool Marked(HWND part)
{
    // With FALSE the question itself erases nothing, and it leaves the marks in place for the next
    // paint.
    return GetUpdateRect(part, nullptr, FALSE) != FALSE;
}

// A shown window with one argument pair, in a fresh working folder.
class Win32Window : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Port 1 on the local machine is expected to refuse connections, which the start timer
        // test relies on.
        const char* argv[] = {"MorvelT_actual", "http://127.0.0.1:1/files", "tienda.exe"};
        window = std::make_unique<MainWindow>(3, argv, milliseconds(0));
        window->Show();
        // Serves the first paints, so that a mark seen later comes from the test's own steps.
        Settle();
    }

    void TearDown() override
    {
        window.reset();
        MSG message; // a quit request left by Close
        // The messages are dropped without dispatch, as their window is gone. A WM_QUIT left in
        // the thread's queue would end the next message loop that runs on it.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Serves what waits in the queue, paints included, as the message loop would.
    static void Settle()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // A quit request belongs to no window, and it must not stop the rest of the queue from
            // being served.
            if (message.message == WM_QUIT)
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    std::string Text(HWND control) const { return LabelCaption(control); }

    // Members are destroyed in reverse order, so the window goes before the application and the
    // working folder even when TearDown has not reset it.
    test::WorkFolder folder;
    Application application;
    std::unique_ptr<MainWindow> window;
};

TEST_F(Win32Window, FirstShowHasTheFixedLayoutAndStartTexts)
{
    HWND main = window->Handle();
    RECT client;
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, 312);
    EXPECT_EQ(client.bottom, 133);
    const LONG_PTR style = GetWindowLongPtrW(main, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    // A caption without these styles gives a title bar with no system menu or buttons, and a frame
    // that cannot be dragged to another size.
    EXPECT_FALSE(style & (WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_EQ(Text(main), "Quendal Web 3.1");

    const struct
    {
        const char* name;
        HWND control;
        RECT expected; // in the window's client area; the labels' size follows their text
        bool visible;
    } controls[] = {
        {"Background", window->Background, {0, 0, 312, 133}, true},
        {"CloseButton", window->CloseButton, {96, 88, 203, 121}, true},
        {"StatusArea", window->StatusArea, {8, 8, 289, 81}, true},
        {"StatusLine", window->StatusLine, {16, 16, 0, 0}, true},
        {"DownloadLine", window->DownloadLine, {16, 40, 0, 0}, false},
        {"Bar", window->Bar, {16, 56, 281, 73}, false},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        const RECT r = InWindow(c.control, main);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        // A right edge of 0 marks a label, whose size depends on the font, so only its top left
        // corner is checked.
        if (c.expected.right != 0) {
            EXPECT_EQ(r.right, c.expected.right);
            EXPECT_EQ(r.bottom, c.expected.bottom);
        }
        // IsWindowVisible also needs every parent to be visible, so the true cases hold only once
        // the main window is shown.
        EXPECT_EQ(IsWindowVisible(c.control) != FALSE, c.visible);
    }
    EXPECT_EQ(Text(window->StatusLine), "Conectando....");
    EXPECT_EQ(Text(window->DownloadLine), "Esperando Descarga....");
    EXPECT_EQ(Text(window->CloseButton), "Cerrar");
    EXPECT_TRUE(IsWindowEnabled(window->CloseButton));
    EXPECT_EQ(GetFocus(), window->CloseButton);
    // The first paint was served in SetUp, and nothing since may have asked for another.
    EXPECT_FALSE(Marked(main));
}

TEST_F(Win32Window, LabelsTakeTheWidthOfTheirTextFromTheSameLeftEdge)
{
    const RECT before = InWindow(window->StatusLine, window->Handle());
    window->SetStatusLine("Desconectando....");
    window->SetDownloadLine("Actualizacion Descargada");
    const RECT after = InWindow(window->StatusLine, window->Handle());
    EXPECT_EQ(after.left, before.left);
    // The new text is longer than "Conectando....", so the label has to grow, and with its left
    // edge fixed it can only grow to the right.
    EXPECT_GT(after.right, before.right);
    // Both fit within the status area.
    EXPECT_LE(InWindow(window->DownloadLine, window->Handle()).right,
              InWindow(window->StatusArea, window->Handle()).right);
}

// No message is dispatched between the steps, so a mark stays until a handler paints within its
// own call. That is how Marked tells the events that only change the state from those that paint
// at once.
TEST_F(Win32Window, EachEventChangesTheStateAndOnlyTheWorkEventsPaint)
{
    PrepareDisplay(*window); // what the update run does before its GET
    EXPECT_TRUE(IsWindowVisible(window->DownloadLine));
    EXPECT_TRUE(IsWindowVisible(window->Bar));
    EXPECT_EQ(Text(window->Handle()), "Quendal General Web 3.1.");

    window->OnConnected();
    EXPECT_EQ(Text(window->StatusLine), "Conectado");
    EXPECT_FALSE(IsWindowEnabled(window->CloseButton));
    EXPECT_TRUE(Marked(window->StatusLine)) << "connected forces no repaint";

    window->OnResponseBytesBegin(1000);
    EXPECT_FALSE(Marked(window->StatusLine)) << "the work begin paints the whole window";
    EXPECT_FALSE(Marked(window->DownloadLine));
    EXPECT_TRUE(window->BusyPointer());
    EXPECT_EQ(window->BarMax(), 1000);
    EXPECT_EQ(SendMessageW(window->Bar, PBM_GETPOS, 0, 0), 0);

    window->OnResponseBytesRead(500);
    EXPECT_EQ(window->BarPosition(), 500);
    // FALSE asks for the upper limit of the range, TRUE would ask for the lower one. A maximum of
    // 1000 fits the control, so it arrives unscaled.
    EXPECT_EQ(SendMessageW(window->Bar, PBM_GETRANGE, FALSE, 0), 1000);
    EXPECT_EQ(SendMessageW(window->Bar, PBM_GETPOS, 0, 0), 500);
    EXPECT_FALSE(Marked(window->Bar)) << "a report paints the bar at its new fill";

    window->OnResponseBytesEnd();
    EXPECT_FALSE(window->BusyPointer());
    EXPECT_EQ(Text(window->StatusLine), "Desconectando....");
    EXPECT_EQ(Text(window->DownloadLine), "Actualizacion Descargada");
    EXPECT_FALSE(IsWindowVisible(window->Bar));
    EXPECT_TRUE(IsWindowEnabled(window->CloseButton));
    EXPECT_TRUE(Marked(window->StatusLine)) << "the end texts are painted by no one";

    window->OnDisconnected();
    EXPECT_EQ(Text(window->StatusLine), "Desconectado");
    EXPECT_TRUE(IsWindowEnabled(window->CloseButton));
}

// The expected pairs are those ToBarRange gives. In the last case 2^33 is halved three times,
// through 2^32 and 2^31, until 2^30 fits an int; the position 2^32 follows it down to 2^29, still
// half of the maximum.
TEST_F(Win32Window, BarTakesAnyCountWithoutRefusing)
{
    const struct
    {
        const char* name;
        std::int64_t max, position;
        LRESULT shownMax, shownPosition;
    } cases[] = {
        {"no declared length", 0, 5000, 1, 0},
        {"position above max", 100, 250, 100, 100},
        {"negative max", -1, 3, 1, 0},
        {"beyond 32 bits keeps the fraction", std::int64_t{1} << 33, std::int64_t{1} << 32, 1 << 30, 1 << 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window, so each sets both values over those the previous case left.
        window->SetBarMax(c.max);
        window->SetBarPosition(c.position);
        EXPECT_EQ(SendMessageW(window->Bar, PBM_GETRANGE, FALSE, 0), c.shownMax);
        EXPECT_EQ(SendMessageW(window->Bar, PBM_GETPOS, 0, 0), c.shownPosition);
    }
}

TEST_F(Win32Window, CerrarEndsBeforeTheUpdateWithNothingToTell)
{
    // SendMessageW returns only after the click has been handled, so the result can be checked at
    // once, without a message loop.
    SendMessageW(window->CloseButton, BM_CLICK, 0, 0);
    EXPECT_TRUE(application.Terminated());
    // The update never began, so there is no record to keep.
    EXPECT_EQ(window->Run().Record(), "");
}

TEST_F(Win32Window, EnterOnTheFocusedButtonPressesIt)
{
    // A plain Win32 button answers the space bar by itself but not Enter, so this passes only if
    // the program handles the key.
    SendMessageW(window->CloseButton, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(application.Terminated());
}

TEST_F(Win32Window, StartTimerRunsTheUpdateWithTheArgumentsAndKeepsItsRecord)
{
    // Sending the message directly spares the wait for a real timer. The whole update runs inside
    // this call, the waits between its tries included, so the record is complete when it returns.
    SendMessageW(window->Handle(), WM_TIMER, MainWindow::StartTimerId, 0);
    const std::string record = window->Run().Record();
    // A server that cannot be reached is tried four times, the waits between real ones.
    EXPECT_TRUE(
        record.starts_with("update failed: cannot connect to 127.0.0.1:1: Connection refused; after 4 "
                           "tries (no connection, waited "))
        << record;
    // The record is matched in pieces, because the text between them, such as the time waited, can
    // differ from run to run.
    EXPECT_NE(record.find("; no connection); not checked; no tienda.exe in "), std::string::npos) << record;
    EXPECT_TRUE(record.ends_with("; nothing started")) << record;
    EXPECT_TRUE(application.Terminated());
}

// Explorer shows the icon the program file carries, before the program runs: the first icon group, with
// the pixels the window itself sets at run time.
TEST(Win32ProgramFile, CarriesTheApplicationIconForExplorer)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Starting from the test program's own folder makes the result independent of the current
    // working folder.
    const auto program = std::filesystem::path(self).parent_path() / MORVEL_PROGRAM_FROM_TESTS;
    // Maps the file for its resources only: none of its code runs, and the tested program is not
    // started.
    HMODULE file = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(file, nullptr) << program;
    EXPECT_NE(FindResourceW(file, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
    auto* icon = static_cast<HICON>(LoadImageW(file, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO parts{};
    ASSERT_TRUE(GetIconInfo(icon, &parts));

    const Picture expected = ApplicationIconPixels();
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = expected.Width;
    // A negative height asks for the rows from the top down. With a positive one the bottom row
    // would come first and the comparison would be upside down.
    format.bmiHeader.biHeight = -expected.Height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a pixel the rows need no padding, so one element per pixel holds the whole image.
    std::vector<std::uint32_t> shown(expected.Pixels.size());
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDIBits(screen, parts.hbmColor, 0, static_cast<UINT>(expected.Height), shown.data(), &format,
                        DIB_RGB_COLORS),
              expected.Height);
    ReleaseDC(nullptr, screen);
    std::vector<std::uint32_t> wanted = expected.Pixels;
    // The colour beneath a fully transparent pixel is never seen, so it is cleared before
    // comparing: 0x00FFFFFF becomes 0, while 0xFF808080 stays.
    for (std::uint32_t& pixel : wanted)
        if ((pixel >> 24) == 0)
            pixel = 0;
    EXPECT_EQ(shown, wanted);

    // GetIconInfo made copies of both bitmaps, which belong to the caller and do not go with the
    // icon.
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
    DestroyIcon(icon);
    FreeLibrary(file);
}

} // namespace
} // namespace morvel
