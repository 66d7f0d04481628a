#pragma once

#include "download/HttpClient.h"
#include "ui/HandlersObserver.h"
#include "ui/StatusHandlers.h"
#include "update/LaunchSettings.h"
#include "update/UpdateWindow.h"

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>

class QTimer;

namespace morvel {

class BitBtn;
class Label;
class PaintedPicture;
class Panel;
class ProgressBar;

// The main window: two status lines, a progress bar and the "Cerrar" button, the start timer that runs
// the update, and the HTTP client whose events drive the display.
class Tclntact : public QWidget, public UpdateWindow, public StatusView, public HandlersObserver<Tclntact>
{
  public:
    // Builds the window and starts Timer1; without any argument, says so, stops the timer and asks the
    // application to end. workEndPause is the pause at the end of each body read (tests shorten it).
    Tclntact(int argc, const char* const* argv,
             std::chrono::milliseconds workEndPause = std::chrono::milliseconds(1000));
    ~Tclntact() override;

    // The controls, in the order the window declares them. The window owns them.
    Panel* Panel1;
    BitBtn* BitBtn2;
    Panel* Panel2;
    Label* Label1;
    Label* Label2;
    ProgressBar* Bar;
    QTimer* Timer1;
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

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildLayout();

    std::chrono::milliseconds workEndPause_;
    std::unique_ptr<PaintedPicture> painted_;
    bool busyPointer_ = false;
    bool shownOnce_ = false;
};

// The one main window, set from before its construction begins until the program ends; null when its
// construction failed.
extern Tclntact* clntact;

// Builds clntact from the program's arguments.
std::unique_ptr<Tclntact> CreateMainWindow(int argc, const char* const* argv);

} // namespace morvel
