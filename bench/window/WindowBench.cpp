// What the window's display costs a download: the progress reports of a 256 MiB body, one every receive
// block, with how many of them repaint; the cost of a report whose bar fill moves; and the whole-window
// repaint at the begin of a body read. On Qt's offscreen platform unless another is asked for.
#include "ui/qt/Application.h"
#include "ui/qt/Label.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/Panel.h"
#include "ui/qt/ProgressBar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t ReceiveBlock = 32768;
constexpr std::int64_t BodySize = std::int64_t{256} << 20;

struct Figures
{
    double total, mean, median, p99; // total in milliseconds, the rest in microseconds
};

Figures Summarise(std::vector<double> micros)
{
    double sum = 0;
    for (double m : micros)
        sum += m;
    std::sort(micros.begin(), micros.end());
    return {sum / 1000, sum / static_cast<double>(micros.size()), micros[micros.size() / 2],
            micros[micros.size() * 99 / 100]};
}

template <class Step> std::vector<double> Time(std::int64_t rounds, Step step)
{
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(rounds));
    for (std::int64_t i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        step(i);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return micros;
}

void Print(const char* what, const Figures& f)
{
    std::printf("%-46s mean %7.1f us   median %7.1f us   p99 %7.1f us\n", what, f.mean, f.median, f.p99);
}

// Counts the paints of the status area and of the bar.
class PaintCounter : public QObject
{
  public:
    PaintCounter(QWidget& area, QWidget& progress) : statusArea_(area), bar_(progress)
    {
        area.installEventFilter(this);
        progress.installEventFilter(this);
    }
    void Reset() { statusArea = bar = 0; }

    int statusArea = 0;
    int bar = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++(watched == &statusArea_ ? statusArea : bar);
        return false;
    }

  private:
    QWidget& statusArea_;
    QWidget& bar_;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    morvel::Application application(argc, argv);
    application.Title = "MorvelT_actual";
    const char* arguments[] = {"MorvelT_actual", "http://127.0.0.1:9", "tienda.exe"};
    morvel::MainWindow window(3, arguments);
    window.StartTimer->stop();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.ShowDownloadLine();
    window.ShowBar();
    window.OnConnected();
    QCoreApplication::processEvents();
    PaintCounter paints(*window.StatusArea, *window.Bar);

    // Warm the caches of fonts and style first.
    window.OnResponseBytesBegin(200 * ReceiveBlock);
    for (std::int64_t i = 1; i <= 200; ++i)
        window.OnResponseBytesRead(i * ReceiveBlock);

    // A 256 MiB body as the client reports it: the begin of the read, then one report per receive block.
    const std::int64_t reports = BodySize / ReceiveBlock;
    window.OnConnected();
    window.OnResponseBytesBegin(BodySize);
    paints.Reset();
    const Figures body =
        Summarise(Time(reports, [&](std::int64_t i) { window.OnResponseBytesRead((i + 1) * ReceiveBlock); }));
    const int bodyStatusPaints = paints.statusArea, bodyBarPaints = paints.bar;

    // Every report moves the fill: the bar swings between empty and full.
    const Figures moving =
        Summarise(Time(5000, [&](std::int64_t i) { window.OnResponseBytesRead(i % 2 == 0 ? 0 : BodySize); }));

    // The begin of a body read after a change to the texts, as after a connection made anew.
    const Figures begin = Summarise(Time(2000, [&](std::int64_t i) {
        window.StatusLine->SetCaption(i % 2 == 0 ? "Conectando...." : "Conectado");
        window.OnResponseBytesBegin(BodySize);
    }));

    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("a 256 MiB body: %lld progress reports of %lld bytes in %.1f ms; %d repaints of the bar, "
                "%d of them with the status area (the bar is %d pixels wide)\n",
                static_cast<long long>(reports), static_cast<long long>(ReceiveBlock), body.total,
                bodyBarPaints, bodyStatusPaints, window.Bar->width());
    Print("progress report, 256 MiB body", body);
    Print("progress report that moves the bar's fill", moving);
    Print("work begin after a text changed (whole window)", begin);
    std::printf("ceiling set by the reports alone: %.0f MiB/s\n",
                static_cast<double>(ReceiveBlock) / body.mean * 1e6 / (1024.0 * 1024.0));
    std::printf("goal: a progress report under 100 us: %s\n", body.mean < 100 ? "met" : "NOT met");
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    return 0;
}
