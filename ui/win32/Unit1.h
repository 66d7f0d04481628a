#pragma once

#include "download/HttpClient.h"
#include "ui/HandlersObserver.h"
#include "ui/ScreenPicture.h"
#include "ui/StatusHandlers.h"
#include "ui/win32/Controls.h"
#include "update/LaunchSettings.h"
#include "update/UpdateWindow.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace morvel {

// The main window on Win32: two status lines, a progress bar and the "Cerrar" button, the start timer
// that runs the update, and the HTTP client whose events drive the display.
class Tclntact : public UpdateWindow, public StatusView, public HandlersObserver<Tclntact>
{
  public:
    // Builds the window (not shown) and starts Timer1; without any argument, says so, stops the timer
    // and asks the application to end. Arguments are UTF-8, argv[0] the program's name. workEndPause is
    // the pause at the end of each body read (tests shorten it).
    Tclntact(int argc, const char* const* argv,
             std::chrono::milliseconds workEndPause = std::chrono::milliseconds(1000));
    ~Tclntact() override;
    Tclntact(const Tclntact&) = delete;
    Tclntact& operator=(const Tclntact&) = delete;

    // Centres the window on the work area of the main display and shows it.
    void Show();

    HWND Handle() const { return window_; }
    // The controls, in the order the window declares them. The window owns them.
    HWND Panel1 = nullptr;
    HWND BitBtn2 = nullptr;
    HWND Panel2 = nullptr;
    HWND Label1 = nullptr;
    HWND Label2 = nullptr;
    HWND Bar = nullptr;
    HttpClient Http;

    LaunchSettings Settings;
    // What the run did, in the words of the record written at its end; empty while there is nothing to
    // tell.
    std::string Record;

    // The event handlers.
    void BitBtn2Click();
    void Timer1Timer();
    void HttpWorkEnd(HttpClient& ASender);
    void HttpDisconnected(HttpClient& Sender);
    void HttpConnected(HttpClient& Sender);
    void HttpWorkBegin(HttpClient& ASender, std::int64_t AWorkCountMax);
    void HttpWork(HttpClient& ASender, std::int64_t AWorkCount);

    // What the update run does with the window.
    void DisableStartTimer() override;
    void SetBarMax(std::int64_t max) override;
    void SetBarPosition(std::int64_t position) override;
    void ShowDownloadLine() override;
    void ShowBar() override;
    void SetCaption(const std::string& caption) override;
    void ShowMessage(const std::string& text) override;
    void Close() override;

    // What the handlers do with the window.
    void SetLine1(const std::string& text) override;
    void SetLine2(const std::string& text) override;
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

    std::chrono::milliseconds workEndPause_;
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

// The one main window, set from before its construction begins until the program ends; null when its
// construction failed.
extern Tclntact* clntact;

} // namespace morvel
