#include "ui/Unit1.h"

#include "platform/FileSystem.h"
#include "platform/ProcessLauncher.h"
#include "ui/Application.h"
#include "ui/BitBtn.h"
#include "ui/Centring.h"
#include "ui/CreateForm.h"
#include "ui/Glyphs.h"
#include "ui/Label.h"
#include "ui/MessageBox.h"
#include "ui/PaintedPicture.h"
#include "ui/Panel.h"
#include "ui/ProgressBar.h"
#include "ui/Repaint.h"
#include "ui/TitleBar.h"
#include "update/DownloadClient.h"
#include "update/UpdateSequence.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QTimer>

#include <thread>

namespace morvel {

Tclntact* clntact = nullptr;

namespace {

const QColor SkyBlue(0x87, 0xCE, 0xEB);
const QColor Navy(0x00, 0x00, 0x80);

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
        ShowMessage("Descarga sin parametros...");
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
    setWindowTitle("Quendal Web 3.1");
    setFixedSize(312, 133);
    setFont(FontOf("MS Sans Serif", 11, false));
    const QFont statusFont = FontOf("Arial", 13, true);

    Panel1 = new Panel(this, Qt::white, false);
    Panel1->setGeometry(0, 0, 312, 133);

    BitBtn2 = new BitBtn(Panel1, "Cerrar", StopGlyph());
    BitBtn2->setGeometry(96, 88, 107, 33);
    BitBtn2->setFont(statusFont);
    QObject::connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });

    Panel2 = new Panel(Panel1, SkyBlue, true);
    Panel2->setGeometry(8, 8, 281, 73);

    Label1 = new Label(Panel2, "Conectando....");
    Label1->move(8, 8);
    Label1->SetFont(statusFont);
    QPalette navyText = Label1->palette();
    navyText.setColor(QPalette::WindowText, Navy);
    Label1->setPalette(navyText);

    Label2 = new Label(Panel2, "Esperando Descarga....");
    Label2->move(8, 32);
    Label2->SetFont(statusFont);
    Label2->hide();

    Bar = new ProgressBar(Panel2);
    Bar->setGeometry(8, 48, 265, 17);
    Bar->hide();
    painted_ = std::make_unique<PaintedPicture>(*Panel2, *Label1, *Label2, *Bar, *BitBtn2);

    // The start delay counts from here, the building of the window, not from its first showing.
    Timer1 = new QTimer(this);
    // A coarse timer may fire up to 5 % early; the update must not start before the full delay.
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(4000);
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
    PosixFileSystem files;
    PosixProcessLauncher launcher;
    // Stays only when a failure escapes the sequence on its way to the error box.
    Record = RecordOfStopByFailure();
    Record = RunUpdateSequence({Settings, *this, client, files, launcher}).Line();
}

void Tclntact::HttpConnected(HttpClient&)
{
    Label1->SetCaption("Conectado");
    BitBtn2->setEnabled(false);
}

void Tclntact::HttpWorkBegin(HttpClient&, TWorkMode, std::int64_t AWorkCountMax)
{
    // The whole window reaches the screen as it stood before this read, then the bar takes its range.
    RepaintChanges(*this);
    SetBusyPointer(true);
    Bar->SetMax(AWorkCountMax);
    Bar->SetPosition(0);
}

void Tclntact::HttpWork(HttpClient&, TWorkMode, std::int64_t AWorkCount)
{
    // The status area with the bar at its new fill. A report comes every 32 KiB, and most of them move
    // the fill by less than a chunk of the bar.
    Bar->SetPosition(AWorkCount);
    RepaintChanges(*Panel2);
}

// Brings area, and whatever else in the window is marked, to the screen as Refresh does, but only where
// a pixel would change: not at all when the screen shows it already, the bar alone when only its fill
// moved. Between two reports the bar's fill is all that changes, so a body costs at most as many
// repaints as the bar has chunks.
void Tclntact::RepaintChanges(QWidget& area)
{
    const WindowPicture now = painted_->Current();
    if (painted_->Shows(now))
        return;
    Refresh(painted_->ShowsAllButTheFill(now) ? static_cast<QWidget&>(*Bar) : area);
}

void Tclntact::HttpWorkEnd(HttpClient&, TWorkMode)
{
    SetBusyPointer(false);
    // Nothing is painted during the pause: the full bar stays on screen, and the end texts set after it
    // are painted by no one.
    std::this_thread::sleep_for(workEndPause_);
    Label1->SetCaption("Desconectando....");
    Label2->SetCaption("Actualizacion Descargada");
    Bar->hide();
    BitBtn2->setEnabled(true);
}

void Tclntact::HttpDisconnected(HttpClient&)
{
    Label1->SetCaption("Desconectado");
    BitBtn2->setEnabled(true);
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
