// The cost of one progress report (the status area and the bar painted at once) and of the whole-window
// repaint at the begin of a body read, on Qt's offscreen platform unless another is asked for.
#include "ui/Application.h"
#include "ui/Unit1.h"

#include <QCoreApplication>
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

struct Figures
{
    double mean, median, p99; // microseconds
};

Figures Summarise(std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros)
        sum += m;
    return {sum / static_cast<double>(micros.size()), micros[micros.size() / 2],
            micros[micros.size() * 99 / 100]};
}

template <class Step> std::vector<double> Time(int rounds, Step step)
{
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        step(i);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return micros;
}

void Print(const char* what, const Figures& f)
{
    std::printf("%-44s mean %8.1f us   median %8.1f us   p99 %8.1f us\n", what, f.mean, f.median, f.p99);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    morvel::Application application(argc, argv);
    application.Title = "MorvelT_actual";
    const char* arguments[] = {"MorvelT_actual", "http://127.0.0.1:9", "tienda.exe"};
    morvel::Tclntact window(3, arguments);
    window.Timer1->stop();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.ShowDownloadLine();
    window.ShowBar();
    QCoreApplication::processEvents();

    const int reports = 20000;
    const std::int64_t declared = ReceiveBlock * reports;
    window.HttpWorkBegin(window.Http, morvel::TWorkMode::wmRead, declared);

    // Warm the caches of fonts and style first.
    for (int i = 1; i <= 200; ++i)
        window.HttpWork(window.Http, morvel::TWorkMode::wmRead, i * ReceiveBlock);

    const Figures report = Summarise(Time(reports, [&](int i) {
        window.HttpWork(window.Http, morvel::TWorkMode::wmRead, (i + 1) * ReceiveBlock);
    }));
    const Figures begin = Summarise(
        Time(2000, [&](int) { window.HttpWorkBegin(window.Http, morvel::TWorkMode::wmRead, declared); }));

    std::printf("platform %s, %d progress reports of %lld bytes\n",
                qPrintable(QGuiApplication::platformName()), reports, static_cast<long long>(ReceiveBlock));
    Print("progress report (status area + bar painted)", report);
    Print("work begin (whole window painted)", begin);
    std::printf("ceiling set by the reports alone: %.0f MiB/s\n",
                static_cast<double>(ReceiveBlock) / report.mean * 1e6 / (1024.0 * 1024.0));
    std::printf("goal: a progress report under 100 us: %s\n", report.mean < 100 ? "met" : "NOT met");
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    return 0;
}
