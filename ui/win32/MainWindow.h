#pragma once

#include "ui/LauncherRun.h"
#include "ui/ScreenPicture.h"
#include "ui/StatusHandlers.h"
#include "ui/win32/Controls.h"
#include "update/UpdateWindow.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace morvel {

// The main window on Win32: two status lines, a progress bar and the "Cerrar" button on their panels, and
// the start timer. What a run does is the LauncherRun's; the window shows it and passes on its two
// events, the timer's and the button's.
class MainWindow : public UpdateWindow, public StatusView
{
  public:
    // Builds the window (not shown), starts the timer and the run from the program's arguments, UTF-8
    // with argv[0] the program's name. workEndPause is the pause at the end of each body read (tests
    // shorten it).
    MainWindow(int argc, const char* const* argv,
               std::chrono::milliseconds workEndPause = std::chrono::milliseconds(1000));
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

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

    LauncherRun& Run() { return *run_; }

    // What the update run does with the window.
    void DisableStartTimer() override;
    void SetBarMax(std::int64_t max) override;
    void SetBarPosition(std::int64_t position) override;
    void ShowDownloadLine() override;
    void ShowBar() override;
    void SetCaption(const std::string& caption) override;
    void ShowMessage(const std::string& text) override;
    void Close() override;

    // What the status handlers do with the window.
    void SetStatusLine(const std::string& text) override;
    void SetDownloadLine(const std::string& text) override;
    void HideBar() override;
    void SetButtonEnabled(bool enabled) override;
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
    std::unique_ptr<LauncherRun> run_;
};

} // namespace morvel
