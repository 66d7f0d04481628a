#include "ui/qt/MainWindow.h"

#include "ui/WindowLayout.h"
#include "ui/qt/Application.h"
#include "ui/qt/Centring.h"
#include "ui/qt/GlyphButton.h"
#include "ui/qt/Glyphs.h"
#include "ui/qt/Label.h"
#include "ui/qt/PaintedPicture.h"
#include "ui/qt/Panel.h"
#include "ui/qt/ProgressBar.h"
#include "ui/qt/Repaint.h"
#include "ui/qt/TitleBar.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QTimer>

namespace morvel {

namespace {

// A font by its pixel height; where the named family is missing, Liberation Sans, the metric twin of
// Arial, stands in.
QFont FontOf(const QString& family, int pixelHeight, bool bold)
{
    QFont font;
    font.setFamilies({family, "Liberation Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

} // namespace

MainWindow::MainWindow(int argc, const char* const* argv, std::chrono::milliseconds workEndPause,
                       SystemServices system)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      LauncherWindow(workEndPause)
{
    BuildLayout();
    MakeRun(argc, argv, std::move(system));
}

MainWindow::~MainWindow()
{
    // A run cut short by a failure may have left the busy pointer on.
    SetBusyPointer(false);
}

void MainWindow::BuildLayout()
{
    setWindowTitle(layout::WindowCaption);
    setFixedSize(layout::ClientWidth, layout::ClientHeight);
    setFont(FontOf(layout::WindowFont, layout::WindowFontPixels, false));
    const QFont statusFont = FontOf(layout::StatusFont, layout::StatusFontPixels, true);
    auto place = [](QWidget& control, const layout::Box& box) {
        control.setGeometry(box.Left, box.Top, box.Width, box.Height);
    };

    Background = new Panel(this, QColor(QRgb(layout::White)), false);
    place(*Background, layout::Background);

    CloseButton = new GlyphButton(Background, layout::ButtonCaption, StopGlyph());
    place(*CloseButton, layout::CloseButton);
    CloseButton->setFont(statusFont);
    QObject::connect(CloseButton, &QPushButton::clicked, this, [this] { Run().OnCloseClicked(); });

    StatusArea = new Panel(Background, QColor(QRgb(layout::SkyBlue)), true);
    place(*StatusArea, layout::StatusArea);

    StatusLine = new Label(StatusArea, layout::Connecting);
    StatusLine->move(layout::StatusLineAt.Left, layout::StatusLineAt.Top);
    StatusLine->SetFont(statusFont);
    QPalette navyText = StatusLine->palette();
    navyText.setColor(QPalette::WindowText, QColor(QRgb(layout::Navy)));
    StatusLine->setPalette(navyText);

    DownloadLine = new Label(StatusArea, layout::WaitingForDownload);
    DownloadLine->move(layout::DownloadLineAt.Left, layout::DownloadLineAt.Top);
    DownloadLine->SetFont(statusFont);
    DownloadLine->hide();

    Bar = new ProgressBar(StatusArea);
    place(*Bar, layout::Bar);
    Bar->hide();
    painted_ = std::make_unique<PaintedPicture>(*StatusArea, *StatusLine, *DownloadLine, *Bar, *CloseButton);

    // The start delay counts from here, the building of the window, not from its first showing.
    StartTimer = new QTimer(this);
    // A coarse timer may fire up to 5 % early; the update must not start before the full delay.
    StartTimer->setTimerType(Qt::PreciseTimer);
    StartTimer->setInterval(layout::StartDelayMs);
    QObject::connect(StartTimer, &QTimer::timeout, this, [this] { Run().OnStartDelayElapsed(); });
    StartTimer->start();

    CloseButton->setFocus();
}

void MainWindow::showEvent(QShowEvent* event)
{
    if (!shownOnce_) {
        shownOnce_ = true;
        AskForCaptionOnlyTitleBar(*this);
        CentreOnWorkArea(*this, QGuiApplication::primaryScreen());
    }
    QWidget::showEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A close asked by the window system takes the path of Close: the window stays until the end.
    event->ignore();
    Close();
}

void MainWindow::SetBusyPointer(bool busy)
{
    if (busy == busyPointer_)
        return;
    busyPointer_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

// Refresh of the area, left out where the screen shows the picture already, and narrowed to the bar
// when only its fill moved.
void MainWindow::RepaintChanges(RepaintArea area)
{
    switch (painted_->Screen().RepaintFor(painted_->Current())) {
    case NeededRepaint::Nothing:
        return;
    case NeededRepaint::BarOnly:
        Refresh(*Bar);
        return;
    case NeededRepaint::Area:
        Refresh(area == RepaintArea::Window ? static_cast<QWidget&>(*this) : *StatusArea);
        return;
    }
}

void MainWindow::Close()
{
    // The window keeps its last picture to the end: the event loop would otherwise paint what the run
    // marked but never painted, in the same pass that takes the end request.
    setUpdatesEnabled(false);
    Application::Instance().Terminate();
}

} // namespace morvel
