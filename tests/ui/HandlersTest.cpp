// What each handler of the client's events changes, and which of it reaches the screen at once.
#include "tests/ui/ShownWindow.h"
#include "ui/qt/GlyphButton.h"
#include "ui/qt/Label.h"
#include "ui/qt/Panel.h"
#include "ui/qt/ProgressBar.h"
#include "update/UpdateSequence.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdint>
#include <limits>

namespace morvel {
namespace {

using test::Picture;
using Handlers = test::ShownWindow;

constexpr std::int64_t GiB = std::int64_t{1} << 30;

// Counts across the 64-bit range and the share of its length a bar fills at them, the window's bar and a
// bar alone the same.
struct BarCase
{
    const char* name;
    std::int64_t max;
    std::int64_t position;
    double fill;
};
const BarCase BarCases[] = {
    {"half", 100, 50, 0.5},
    {"a quarter", 1000, 250, 0.25},
    {"range of 0", 0, 10, 0.0},
    {"no declared length", 0, 32768, 0.0},
    {"above the range", 100, 150, 1.0},
    {"more than declared", 1000, 1500, 1.0},
    {"below the range", 100, -5, 0.0},
    {"negative range, never refused", -1, 5, 0.0},
    {"2 GiB exactly", 2 * GiB, GiB, 0.5},
    {"3 GiB declared, half read", 3 * GiB, 3 * GiB / 2, 0.5},
    {"past 32 bits by one", (std::int64_t{1} << 32) + 1, std::int64_t{1} << 32, 1.0},
    {"the largest count", std::numeric_limits<std::int64_t>::max(),
     std::numeric_limits<std::int64_t>::max() / 4, 0.25},
};

TEST_F(Handlers, StatusChangesWithoutForcedRepaintWaitForTheEventLoop)
{
    const struct
    {
        const char* name;
        void (*before)(MainWindow&);
        void (*handler)(MainWindow&);
        const char* statusLine;
        const char* downloadLine;
        bool barShown;
        bool buttonEnabled;
    } cases[] = {
        {"connected", [](MainWindow&) {}, [](MainWindow& w) { w.OnConnected(); }, "Conectado",
         "Esperando Descarga....", true, false},
        {"disconnected", [](MainWindow& w) { w.OnConnected(); }, [](MainWindow& w) { w.OnDisconnected(); },
         "Desconectado", "Esperando Descarga....", true, true},
        {"work end", [](MainWindow& w) { w.OnConnected(); }, [](MainWindow& w) { w.OnResponseBytesEnd(); },
         "Desconectando....", "Actualizacion Descargada", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        PrepareDisplay(*window);
        c.before(*window);
        Settle();
        const Picture before = screen->Shown();

        c.handler(*window);

        EXPECT_EQ(window->StatusLine->Caption(), c.statusLine);
        EXPECT_EQ(window->DownloadLine->Caption(), c.downloadLine);
        EXPECT_EQ(window->Bar->isVisible(), c.barShown);
        EXPECT_EQ(window->CloseButton->isEnabled(), c.buttonEnabled);
        EXPECT_EQ(screen->Shown(), before);
        // A label takes its new text's width from the same left edge, and still fits in the status area.
        const QFontMetrics metrics(window->StatusLine->font());
        for (Label* label : {window->StatusLine, window->DownloadLine}) {
            EXPECT_EQ(label->width(), metrics.horizontalAdvance(label->Caption()));
            EXPECT_EQ(label->x(), 8);
            EXPECT_LE(label->geometry().right(), window->StatusArea->width() - 3);
        }

        // The changes were marked: the event loop paints them once it runs again.
        Settle();
        EXPECT_EQ(screen->Shown().StatusLine, c.statusLine);
        EXPECT_EQ(screen->Shown().ButtonEnabled, c.buttonEnabled);
    }
}

TEST_F(Handlers, WorkBeginPaintsTheWholeWindowAsItStoodThenSetsTheRangeAndBusyPointer)
{
    PrepareDisplay(*window);
    window->SetBarPosition(40); // a range left from before shows in the repaint, the new one does not
    window->OnConnected();

    window->OnResponseBytesBegin(5000);

    Picture expected{"Quendal General Web 3.1.", "Conectado", "Esperando Descarga....",
                     screen->DrawnFill(100, 40), false,       true};
    EXPECT_EQ(screen->Shown(), expected);
    EXPECT_EQ(window->Bar->Max(), 5000);
    EXPECT_EQ(window->Bar->Position(), 0);
}

// The window during a read of 1000 bytes, 500 of them reported, all of it on screen.
class Reading : public Handlers
{
  protected:
    void SetUp() override
    {
        Handlers::SetUp();
        PrepareDisplay(*window);
        window->OnConnected();
        window->OnResponseBytesBegin(1000);
        window->OnResponseBytesRead(500);
        Settle();
    }

    // The picture of the window as it stands, with the bar drawn at max and position.
    Picture Now(std::int64_t max, std::int64_t position) const
    {
        return {window->windowTitle(),
                window->StatusLine->Caption(),
                window->DownloadLine->Caption(),
                screen->DrawnFill(max, position),
                window->CloseButton->isEnabled(),
                QGuiApplication::overrideCursor() != nullptr};
    }
};

TEST_F(Reading, AReportOrABeginPaintsOnlyWhatWouldChangeAPixel)
{
    enum Painted { Nothing, TheBar, TheStatusArea, TheWholeWindow };
    const struct
    {
        const char* name;
        void (*event)(MainWindow&);
        Painted painted;
        std::int64_t shownPosition; // of 1000
    } cases[] = {
        {"a report within the same chunk of the bar", [](MainWindow& w) { w.OnResponseBytesRead(510); },
         Nothing, 510},
        {"a report that fills one more chunk", [](MainWindow& w) { w.OnResponseBytesRead(600); }, TheBar,
         600},
        {"a report after a line changed",
         [](MainWindow& w) {
             w.OnDisconnected();
             w.OnResponseBytesRead(510);
         },
         TheStatusArea, 510},
        {"a begin with nothing changed", [](MainWindow& w) { w.OnResponseBytesBegin(1000); }, Nothing, 500},
        {"a begin after the fill moved",
         [](MainWindow& w) {
             w.SetBarPosition(900);
             w.OnResponseBytesBegin(1000);
         },
         TheBar, 900},
        {"a begin after a line changed",
         [](MainWindow& w) {
             w.OnDisconnected();
             w.OnResponseBytesBegin(1000);
         },
         TheWholeWindow, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();

        c.event(*window);

        EXPECT_EQ(screen->Shown(), Now(1000, c.shownPosition));
        const bool bar = c.painted != Nothing;
        const bool statusArea = c.painted >= TheStatusArea;
        EXPECT_EQ(screen->Paints(*window->Bar) > 0, bar);
        EXPECT_EQ(screen->Paints(*window->StatusArea) > 0, statusArea);
        EXPECT_EQ(screen->Paints(*window->StatusLine) > 0, statusArea);
        EXPECT_EQ(screen->Paints(*window->Background) > 0, c.painted == TheWholeWindow);
        EXPECT_LE(screen->Paints(*window->Bar), 1);
    }
}

// A failed try's end set the texts of a finished download and hid the bar; the wait before the next try
// puts the bar back at its fill and says what comes, at once, for the run paints nothing while it waits.
TEST_F(Reading, AWaitBeforeTheNextTryShowsTheBarAndTheTryToCome)
{
    window->OnResponseBytesEnd();
    window->OnDisconnected();

    window->ShowRetrying(2, 4);

    EXPECT_EQ(screen->Shown(), Now(1000, 500));
    EXPECT_EQ(screen->Shown().StatusLine, "Reintentando (2 de 4)....");
    EXPECT_EQ(screen->Shown().DownloadLine, "Esperando Descarga....");
    EXPECT_TRUE(window->Bar->isVisible());
}

TEST_F(Handlers, AResumeSaysFromWhereInTheWindowsWords)
{
    const struct
    {
        std::int64_t from;
        const char* text;
    } cases[] = {
        {512, "Reanudando desde 512 bytes...."},      {640'000, "Reanudando desde 640 kB...."},
        {812'300'000, "Reanudando desde 812 MB...."}, {1'500'000'000, "Reanudando desde 1,5 GB...."},
        {9'960'000, "Reanudando desde 10 MB...."},    {999'600'000, "Reanudando desde 1,0 GB...."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PrepareDisplay(*window);
        window->OnConnected();
        window->ShowResuming(c.from);
        // Shown with the read's begin, which paints the whole window.
        window->OnResponseBytesBegin(c.from + 1000);
        EXPECT_EQ(screen->Shown().StatusLine, c.text);
    }
}

TEST_F(Handlers, WorkShowsTheBarAtItsNewFill)
{
    const double oneChunk = 0.05; // the classic style fills the bar in chunks of a few pixels
    for (const auto& c : BarCases) {
        SCOPED_TRACE(c.name);
        PrepareDisplay(*window);
        window->OnResponseBytesBegin(c.max);
        Settle();

        window->OnResponseBytesRead(c.position);

        const Picture shown = screen->Shown();
        EXPECT_EQ(shown.Bar, screen->DrawnFill(c.max, c.position));
        EXPECT_NEAR(shown.Bar, c.fill, oneChunk);
        EXPECT_EQ(shown.DownloadLine, "Esperando Descarga....");
        EXPECT_EQ(window->Bar->Position(), c.position);
    }
}

TEST_F(Handlers, A256MiBBodyRepaintsAtMostOncePerPixelOfTheBarAndShowsEveryFill)
{
    constexpr std::int64_t body = std::int64_t{256} << 20, block = 32768;
    PrepareDisplay(*window);
    window->OnConnected();
    window->OnResponseBytesBegin(body);
    const Picture atBegin = screen->Shown();
    screen->ResetCounts();

    for (std::int64_t count = block; count <= body; count += block) {
        window->OnResponseBytesRead(count);
        Picture expected = atBegin;
        expected.Bar = screen->DrawnFill(body, count);
        ASSERT_EQ(screen->Shown(), expected) << "at " << count << " bytes";
    }

    EXPECT_EQ(screen->Shown().Bar, 1.0);
    EXPECT_GE(screen->Paints(*window->Bar), 1);
    EXPECT_LE(screen->Paints(*window->Bar), window->Bar->width());
    for (QWidget* control :
         std::initializer_list<QWidget*>{window->Background, window->StatusArea, window->StatusLine,
                                         window->DownloadLine, window->CloseButton})
        EXPECT_EQ(screen->Paints(*control), 0) << control->metaObject()->className();
}

TEST_F(Handlers, WorkEndGivesThePointerBackThenPauses)
{
    PrepareDisplay(*window);
    window->OnResponseBytesBegin(100);
    window->OnResponseBytesBegin(100); // a second read; the pointer is no stack
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    const auto start = std::chrono::steady_clock::now();
    window->OnResponseBytesEnd();
    EXPECT_GE(std::chrono::steady_clock::now() - start, Pause);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ProgressBar, ShowsTheTrueFractionOfAny64BitCount)
{
    ProgressBar bar(nullptr);
    for (const auto& c : BarCases) {
        SCOPED_TRACE(c.name);
        bar.SetMax(c.max);
        bar.SetPosition(c.position);
        EXPECT_EQ(bar.Max(), c.max);
        EXPECT_EQ(bar.Position(), c.position);
        EXPECT_NEAR(bar.Fraction(), c.fill, 1e-6);
    }
}

TEST(ProgressBar, FilledWidthChangesExactlyWhenTheDrawnBarDoes)
{
    // The window's bar, on the application's style: every step of the range, and steps of a range past
    // 32 bits.
    const struct
    {
        const char* name;
        std::int64_t max;
        std::int64_t step;
    } cases[] = {
        {"1000 bytes, byte by byte", 1000, 1},
        {"6 GiB, by 16 MiB", 6 * GiB, std::int64_t{16} << 20},
    };
    ProgressBar bar(nullptr);
    bar.resize(265, 17);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bar.SetMax(c.max);
        bar.SetPosition(0);
        QImage before = bar.grab().toImage();
        int widthBefore = bar.FilledWidth();
        EXPECT_EQ(widthBefore, 0);
        for (std::int64_t position = c.step; position <= c.max; position += c.step) {
            bar.SetPosition(position);
            const QImage drawn = bar.grab().toImage();
            ASSERT_EQ(bar.FilledWidth() != widthBefore, drawn != before) << "at " << position;
            before = drawn;
            widthBefore = bar.FilledWidth();
        }
        EXPECT_GT(widthBefore, 0);
        EXPECT_LE(widthBefore, bar.width());
    }
}

} // namespace
} // namespace morvel
