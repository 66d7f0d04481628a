#pragma once

#include "ui/LauncherRun.h"
#include "ui/StatusHandlers.h"
#include "update/UpdateWindow.h"

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>

class QTimer;

namespace morvel {

class GlyphButton;
class Label;
class PaintedPicture;
class Panel;
class ProgressBar;

// The main window on Qt: two status lines, a progress bar and the "Cerrar" button on their panels, and
// the start timer. What a run does is the LauncherRun's; the window shows it and passes on its two
// events, the timer's and the button's.
class MainWindow : public QWidget, public UpdateWindow, public StatusView
{
  public:
    // The pause at the end of each body read, unless a test shortens it.
    static constexpr std::chrono::milliseconds kWorkEndPause{1000};

    // Builds the window, starts the timer and the run, with system, from the program's arguments.
    MainWindow(int argc, const char* const* argv, std::chrono::milliseconds workEndPause = kWorkEndPause,
               SystemServices system = MakeSystemServices());
    ~MainWindow() override;

    // The controls; the window owns them.
    Panel* Background;
    GlyphButton* CloseButton;
    Panel* StatusArea;
    Label* StatusLine;
    Label* DownloadLine;
    ProgressBar* Bar;
    QTimer* StartTimer;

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

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildLayout();

    std::unique_ptr<PaintedPicture> painted_;
    std::unique_ptr<LauncherRun> run_;
    bool busyPointer_ = false;
    bool shownOnce_ = false;
};

} // namespace morvel
