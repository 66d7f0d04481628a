#pragma once

#include "ui/LauncherWindow.h"
#include "ui/WindowLayout.h"
#include "ui/qt/GlyphButton.h"
#include "ui/qt/Label.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/ProgressBar.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>

namespace morvel {

class PaintedPicture;
class Panel;

// The main window on Qt: two status lines, a progress bar and the "Cerrar" button on their panels, and
// the start timer. What a run does is the LauncherRun's; the window shows it and passes on its two
// events, the timer's and the button's.
class MainWindow : public QWidget, public LauncherWindow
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

    // The UpdateWindow, on these controls.
    void DisableStartTimer() override { StartTimer->stop(); }
    void ShowUpdateCaption() override { setWindowTitle(layout::UpdateCaption); }
    void ShowNoArguments() override { ShowMessageBox(layout::NoArguments); }
    void ShowSetUpFailure() override { ShowMessageBox(layout::SetUpFailure); }
    void Close() override;
    void SetStatusLine(const std::string& text) override
    {
        StatusLine->SetCaption(QString::fromStdString(text));
    }
    void SetDownloadLine(const std::string& text) override
    {
        DownloadLine->SetCaption(QString::fromStdString(text));
    }
    void ShowDownloadLine() override { DownloadLine->show(); }
    void ShowBar() override { Bar->show(); }
    void HideBar() override { Bar->hide(); }
    void SetBarMax(std::int64_t max) override { Bar->SetMax(max); }
    void SetBarPosition(std::int64_t position) override { Bar->SetPosition(position); }
    void SetButtonEnabled(bool enabled) override { CloseButton->setEnabled(enabled); }
    void SetBusyPointer(bool busy) override;
    void RepaintChanges(RepaintArea area) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildLayout();

    std::unique_ptr<PaintedPicture> painted_;
    bool busyPointer_ = false;
    bool shownOnce_ = false;
};

} // namespace morvel
