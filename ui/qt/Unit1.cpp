#include "ui/qt/Unit1.h"

#include "platform/SystemServices.h"
#include "ui/qt/Application.h"
#include "ui/qt/BitBtn.h"
#include "ui/qt/Centring.h"
#include "ui/CreateForm.h"
#include "ui/qt/Glyphs.h"
#include "ui/qt/Label.h"
#include "ui/qt/MessageBox.h"
#include "ui/qt/PaintedPicture.h"
#include "ui/qt/Panel.h"
#include "ui/qt/ProgressBar.h"
#include "ui/qt/Repaint.h"
#include "ui/qt/TitleBar.h"
#include "ui/WindowLayout.h"
#include "update/DownloadClient.h"
#include "update/UpdateSequence.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QTimer>


namespace morvel {

Tclntact* clntact = nullptr;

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

Tclntact::Tclntact(int argc, const char* const* argv, std::chrono::milliseconds workEndPause)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      workEndPause_(workEndPause)
{
    BuildLayout();
    if (argc <= 1) {
        // Nothing to update: no timer event may start the run, however long the message stays open.
        Timer1->stop();
        Record = RecordWithoutArguments();
        ShowMessage(layout::NoArguments);
        Application::Instance().Terminate();
    }
    Settings = LaunchSettings::FromArguments(argc, argv);
}

Tclntact::~Tclntact()
{
    // A run cut short by a failure may have left the busy pointer on.
    SetBusyPointer(false);
}

void Tclntact::BuildLayout()
{
    setWindowTitle(layout::WindowCaption);
    setFixedSize(layout::ClientWidth, layout::ClientHeight);
    setFont(FontOf(layout::WindowFont, layout::WindowFontPixels, false));
    const QFont statusFont = FontOf(layout::StatusFont, layout::StatusFontPixels, true);
    auto place = [](QWidget& control, const layout::Box& box) {
        control.setGeometry(box.Left, box.Top, box.Width, box.Height);
    };

    Panel1 = new Panel(this, QColor(QRgb(layout::White)), false);
    place(*Panel1, layout::Panel1);

    BitBtn2 = new BitBtn(Panel1, layout::ButtonCaption, StopGlyph());
    place(*BitBtn2, layout::BitBtn2);
    BitBtn2->setFont(statusFont);
    QObject::connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });

    Panel2 = new Panel(Panel1, QColor(QRgb(layout::SkyBlue)), true);
    place(*Panel2, layout::Panel2);

    Label1 = new Label(Panel2, layout::Connecting);
    Label1->move(layout::Label1At.Left, layout::Label1At.Top);
    Label1->SetFont(statusFont);
    QPalette navyText = Label1->palette();
    navyText.setColor(QPalette::WindowText, QColor(QRgb(layout::Navy)));
    Label1->setPalette(navyText);

    Label2 = new Label(Panel2, layout::WaitingForDownload);
    Label2->move(layout::Label2At.Left, layout::Label2At.Top);
    Label2->SetFont(statusFont);
    Label2->hide();

    Bar = new ProgressBar(Panel2);
    place(*Bar, layout::Bar);
    Bar->hide();
    painted_ = std::make_unique<PaintedPicture>(*Panel2, *Label1, *Label2, *Bar, *BitBtn2);

    // The start delay counts from here, the building of the window, not from its first showing.
    Timer1 = new QTimer(this);
    // A coarse timer may fire up to 5 % early; the update must not start before the full delay.
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(layout::StartDelayMs);
    QObject::connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();

    Http.OnConnected = [this](HttpClient& sender) { HttpConnected(sender); };
    Http.OnDisconnected = [this](HttpClient& sender) { HttpDisconnected(sender); };
    Http.OnWorkBegin = [this](HttpClient& sender, TWorkMode mode, std::int64_t max) {
        HttpWorkBegin(sender, mode, max);
    };
    Http.OnWork = [this](HttpClient& sender, TWorkMode mode, std::int64_t count) {
        HttpWork(sender, mode, count);
    };
    Http.OnWorkEnd = [this](HttpClient& sender, TWorkMode mode) { HttpWorkEnd(sender, mode); };

    BitBtn2->setFocus();
}

void Tclntact::showEvent(QShowEvent* event)
{
    if (!shownOnce_) {
        shownOnce_ = true;
        AskForCaptionOnlyTitleBar(*this);
        CentreOnWorkArea(*this, QGuiApplication::primaryScreen());
    }
    QWidget::showEvent(event);
}

void Tclntact::closeEvent(QCloseEvent* event)
{
    // A close asked by the window system takes the path of Close: the window stays until the end.
    event->ignore();
    Close();
}

void Tclntact::SetBusyPointer(bool busy)
{
    if (busy == busyPointer_)
        return;
    busyPointer_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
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
    Label1->SetCaption(QString::fromStdString(text));
}

void Tclntact::SetLine2(const std::string& text)
{
    Label2->SetCaption(QString::fromStdString(text));
}

void Tclntact::HideBar()
{
    Bar->hide();
}

void Tclntact::SetButtonEnabled(bool enabled)
{
    BitBtn2->setEnabled(enabled);
}

// Refresh of the area, left out where the screen shows the picture already, and narrowed to the bar
// when only its fill moved.
void Tclntact::RepaintChanges(RepaintArea area)
{
    switch (painted_->Screen().RepaintFor(painted_->Current())) {
    case NeededRepaint::Nothing:
        return;
    case NeededRepaint::BarOnly:
        Refresh(*Bar);
        return;
    case NeededRepaint::Area:
        Refresh(area == RepaintArea::Window ? static_cast<QWidget&>(*this) : *Panel2);
        return;
    }
}

void Tclntact::DisableStartTimer()
{
    Timer1->stop();
}

void Tclntact::SetBarMax(std::int64_t max)
{
    Bar->SetMax(max);
}

void Tclntact::SetBarPosition(std::int64_t position)
{
    Bar->SetPosition(position);
}

void Tclntact::ShowDownloadLine()
{
    Label2->show();
}

void Tclntact::ShowBar()
{
    Bar->show();
}

void Tclntact::SetCaption(const std::string& caption)
{
    setWindowTitle(QString::fromStdString(caption));
}

void Tclntact::ShowMessage(const std::string& text)
{
    ShowMessageBox(QString::fromStdString(text));
}

void Tclntact::Close()
{
    // The window keeps its last picture to the end: the event loop would otherwise paint what the run
    // marked but never painted, in the same pass that takes the end request.
    setUpdatesEnabled(false);
    Application::Instance().Terminate();
}

std::unique_ptr<Tclntact> CreateMainWindow(int argc, const char* const* argv)
{
    return CreateForm(clntact, argc, argv);
}

} // namespace morvel
