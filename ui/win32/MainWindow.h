#pragma once

#include "ui/LauncherWindow.h"
#include "ui/ScreenPicture.h"
#include "ui/WindowLayout.h"
#include "ui/win32/Controls.h"
#include "ui/win32/MessageBox.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace morvel {

// The main window on Win32: two status lines, a progress bar and the "Cerrar" button on their panels, and
// the start timer. What a run does is the LauncherRun's; the window shows it and passes on its two
// events, the timer's and the button's.
class MainWindow : public LauncherWindow
{
  public:
    // Builds the window (not shown), starts the timer and the run from the program's arguments, UTF-8
    // with argv[0] the program's name. workEndPause is the pause at the end of each body read (tests
    // shorten it); system is what the run uses of the system.
    MainWindow(int argc, const char* const* argv,
               std::chrono::milliseconds workEndPause = std::chrono::milliseconds(1000),
               SystemServices system = MakeSystemServices());
    ~MainWindow() override;

    // Centres the window on the work area of the main display and shows it.
    void Show();

    HWND Handle() const { return window_; }
    // The start timer is the window's timer of this id.
    static constexpr UINT_PTR StartTimerId = 1;
    // The controls; the window owns them.
    HWND Background = nullptr;
    HWND CloseButton = nullptr;
    HWND StatusArea = nullptr;
    HWND StatusLine = nullptr;
    HWND DownloadLine = nullptr;
    HWND Bar = nullptr;

    // The UpdateWindow, on these controls.
    void DisableStartTimer() override { KillTimer(window_, StartTimerId); }
    void ShowUpdateCaption() override;
    void ShowNoArguments() override { ShowMessageBox(layout::NoArguments); }
    void ShowSetUpFailure() override { ShowMessageBox(layout::SetUpFailure); }
    void Close() override;
    void SetStatusLine(const std::string& text) override { SetLabelCaption(StatusLine, text); }
    void SetDownloadLine(const std::string& text) override { SetLabelCaption(DownloadLine, text); }
    void ShowDownloadLine() override { ShowWindow(DownloadLine, SW_SHOWNA); }
    void ShowBar() override { ShowWindow(Bar, SW_SHOWNA); }
    void HideBar() override { ShowWindow(Bar, SW_HIDE); }
    void SetBarMax(std::int64_t max) override;
    void SetBarPosition(std::int64_t position) override;
    void SetButtonEnabled(bool enabled) override { EnableWindow(CloseButton, enabled ? TRUE : FALSE); }
    void SetBusyPointer(bool busy) override;
    void RepaintChanges(RepaintArea area) override;

    // The bar's count and range as the window holds them.
    std::int64_t BarMax() const { return barMax_; }
    std::int64_t BarPosition() const { return barPosition_; }
    bool BusyPointer() const { return busyPointer_; }

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    static LRESULT CALLBACK PartProc(HWND part, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data);
    LRESULT Handle(UINT message, WPARAM w, LPARAM l);
    void BuildLayout();
    void ShowBarCounts();
    void PartPainting(HWND part);
    WindowPicture Current() const;
    int BarFill() const;

    HWND window_ = nullptr;
    HFONT windowFont_ = nullptr;
    HFONT statusFont_ = nullptr;
    HICON icon_ = nullptr;
    ButtonGlyphs glyphs_{};
    std::int64_t barMax_ = 100;
    std::int64_t barPosition_ = 0;
    bool busyPointer_ = false;
    bool closing_ = false;
    ScreenPicture screen_;
};

} // namespace morvel
