// What each handler of the client's events changes, and which of it reaches the screen at once.
#include "tests/ui/ShownWindow.h"
#include "ui/BitBtn.h"
#include "ui/Label.h"
#include "ui/Panel.h"
#include "ui/ProgressBar.h"
#include "update/UpdateSequence.h"

#include <QFontMetrics>
#include <QGuiApplication>

#include <chrono>
#include <cstdint>
#include <limits>

namespace morvel {
namespace {

using test::Picture;
using Handlers = test::ShownWindow;

constexpr std::int64_t GiB = std::int64_t{1} << 30;

TEST_F(Handlers, StatusChangesWithoutForcedRepaintWaitForTheEventLoop)
{
    const struct
    {
        const char* name;
        void (*before)(Tclntact&);
        void (*handler)(Tclntact&);
        const char* line1;
        const char* line2;
        bool barShown;
        bool buttonEnabled;
    } cases[] = {
        {"connected", [](Tclntact&) {}, [](Tclntact& w) { w.HttpConnected(w.Http); }, "Conectado",
         "Esperando Descarga....", true, false},
        {"disconnected", [](Tclntact& w) { w.HttpConnected(w.Http); },
         [](Tclntact& w) { w.HttpDisconnected(w.Http); }, "Desconectado", "Esperando Descarga....", true,
         true},
        {"work end, reading", [](Tclntact& w) { w.HttpConnected(w.Http); },
         [](Tclntact& w) { w.HttpWorkEnd(w.Http, TWorkMode::wmRead); }, "Desconectando....",
         "Actualizacion Descargada", false, true},
        {"work end, writing", [](Tclntact& w) { w.HttpConnected(w.Http); },
         [](Tclntact& w) { w.HttpWorkEnd(w.Http, TWorkMode::wmWrite); }, "Desconectando....",
         "Actualizacion Descargada", false, true},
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

        EXPECT_EQ(window->Label1->Caption(), c.line1);
        EXPECT_EQ(window->Label2->Caption(), c.line2);
        EXPECT_EQ(window->Bar->isVisible(), c.barShown);
        EXPECT_EQ(window->BitBtn2->isEnabled(), c.buttonEnabled);
        EXPECT_EQ(screen->Shown(), before);
        // A label takes its new text's width from the same left edge, and still fits in the status area.
        const QFontMetrics metrics(window->Label1->font());
        for (Label* label : {window->Label1, window->Label2}) {
            EXPECT_EQ(label->width(), metrics.horizontalAdvance(label->Caption()));
            EXPECT_EQ(label->x(), 8);
            EXPECT_LE(label->geometry().right(), window->Panel2->width() - 3);
        }
        for (QWidget* control :
             std::initializer_list<QWidget*>{window->Panel1, window->Panel2, window->Label1, window->Label2,
                                             window->Bar, window->BitBtn2})
            EXPECT_EQ(screen->Paints(*control), 0) << control->metaObject()->className();

        // The changes were marked: the event loop paints them once it runs again.
        Settle();
        EXPECT_EQ(screen->Shown().Line1, c.line1);
        EXPECT_EQ(screen->Shown().ButtonEnabled, c.buttonEnabled);
    }
}

TEST_F(Handlers, WorkBeginPaintsTheWholeWindowAsItStoodThenSetsTheRangeAndBusyPointer)
{
    PrepareDisplay(*window);
    window->SetBarPosition(40); // a range left from before shows in the repaint, the new one does not
    window->HttpConnected(window->Http);
    Settle();
    window->HttpConnected(window->Http); // nothing new to paint: the Update step alone would paint nothing
    screen->ResetCounts();

    window->HttpWorkBegin(window->Http, TWorkMode::wmRead, 5000);

    for (QWidget* control : std::initializer_list<QWidget*>{window->Panel1, window->Panel2, window->Label1,
                                                            window->Label2, window->Bar, window->BitBtn2})
        EXPECT_EQ(screen->Paints(*control), 1) << control->metaObject()->className();
    Picture expected{"Quendal General Web 3.1.", "Conectado", "Esperando Descarga....", 0.4, false, true};
    EXPECT_EQ(screen->Shown(), expected);
    EXPECT_EQ(window->Bar->Max(), 5000);
    EXPECT_EQ(window->Bar->Position(), 0);
}

TEST_F(Handlers, WorkPaintsTheStatusAreaThenTheBarAtItsNewFill)
{
    const struct
    {
        const char* name;
        TWorkMode mode;
        std::int64_t declared;
        std::int64_t count;
        double shownFill;
    } cases[] = {
        {"a quarter", TWorkMode::wmRead, 1000, 250, 0.25},
        {"written, not read", TWorkMode::wmWrite, 1000, 250, 0.25},
        {"no declared length", TWorkMode::wmRead, 0, 32768, 0.0},
        {"more than declared", TWorkMode::wmRead, 1000, 1500, 1.0},
        {"3 GiB declared, half read", TWorkMode::wmRead, 3 * GiB, 3 * GiB / 2, 0.5},
        {"past 32 bits by one", TWorkMode::wmRead, (std::int64_t{1} << 32) + 1, std::int64_t{1} << 32, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareDisplay(*window);
        window->HttpWorkBegin(window->Http, c.mode, c.declared);
        Settle();

        window->HttpWork(window->Http, c.mode, c.count);

        EXPECT_EQ(screen->Paints(*window->Panel2), 1);
        EXPECT_EQ(screen->Paints(*window->Label1), 1);
        EXPECT_EQ(screen->Paints(*window->Bar), 2); // with the status area, then at its new position
        EXPECT_EQ(screen->Paints(*window->Panel1), 0);
        EXPECT_EQ(screen->Paints(*window->BitBtn2), 0);
        EXPECT_NEAR(screen->Shown().Bar, c.shownFill, 1e-6);
        EXPECT_EQ(window->Bar->Position(), c.count);
    }
}

TEST_F(Handlers, WorkEndGivesThePointerBackThenPauses)
{
    PrepareDisplay(*window);
    window->HttpWorkBegin(window->Http, TWorkMode::wmRead, 100);
    window->HttpWorkBegin(window->Http, TWorkMode::wmRead, 100); // a second read; the pointer is no stack
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    const auto start = std::chrono::steady_clock::now();
    window->HttpWorkEnd(window->Http, TWorkMode::wmRead);
    EXPECT_GE(std::chrono::steady_clock::now() - start, Pause);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ProgressBar, ShowsTheTrueFractionOfAny64BitCount)
{
    const struct
    {
        const char* name;
        std::int64_t max;
        std::int64_t position;
        double fraction;
    } cases[] = {
        {"half", 100, 50, 0.5},
        {"range of 0", 0, 10, 0.0},
        {"above the range", 100, 150, 1.0},
        {"below the range", 100, -5, 0.0},
        {"negative range, never refused", -1, 5, 0.0},
        {"2 GiB exactly", 2 * GiB, GiB, 0.5},
        {"the largest count", std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max() / 4, 0.25},
    };
    ProgressBar bar(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bar.SetMax(c.max);
        bar.SetPosition(c.position);
        EXPECT_EQ(bar.Max(), c.max);
        EXPECT_EQ(bar.Position(), c.position);
        EXPECT_NEAR(bar.Fraction(), c.fraction, 1e-6);
    }
}

} // namespace
} // namespace morvel
