// The main window as it first shows, its look, and its message box.
#include "tests/ui/BoxWatcher.h"
#include "tests/ui/ShownWindow.h"
#include "ui/qt/GlyphButton.h"
#include "ui/qt/Glyphs.h"
#include "ui/qt/Label.h"
#include "ui/qt/Panel.h"
#include "ui/qt/ProgressBar.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <set>

namespace morvel {
namespace {

using test::ShownWindow;

using Window = ShownWindow;

// What is on screen of the window's client area, as the platform holds it.
QImage OnScreen(QWidget& window)
{
    // RGB32 has no transparency, so a pixel read from this image compares equal to an opaque
    // QColor with the same red, green and blue.
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The match is exact, so a shade blended at the edge of a letter does not count; one pixel of the
// pure colour is enough. The area has to lie inside the image.
bool Contains(const QImage& image, const QRect& area, const QColor& color)
{
    // QRect's bottom and right are the last row and column inside the rectangle, hence the <= in
    // both loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == color)
                return true;
    return false;
}

TEST_F(Window, AtFirstShowEveryControlStandsInItsPlace)
{
    // The expected sizes of the text lines are measured in the label's own font, so they hold for
    // whichever font the system supplies.
    const QFontMetrics status(window->StatusLine->font());
    const struct
    {
        const char* name;
        QWidget* control;
        QWidget* parent;
        // Offsets add up through the parents: the status line at (8, 8) in a status area at (8, 8)
        // stands at (16, 16) in the window.
        QRect geometry; // in the parent
        bool visible;
    } cases[] = {
        {"Background", window->Background, window.get(), {0, 0, 312, 133}, true},
        {"CloseButton", window->CloseButton, window->Background, {96, 88, 107, 33}, true},
        {"StatusArea", window->StatusArea, window->Background, {8, 8, 281, 73}, true},
        {"StatusLine",
         window->StatusLine,
         window->StatusArea,
         {8, 8, status.horizontalAdvance("Conectando...."), status.height()},
         true},
        {"DownloadLine",
         window->DownloadLine,
         window->StatusArea,
         {8, 32, status.horizontalAdvance("Esperando Descarga...."), status.height()},
         false},
        {"Bar", window->Bar, window->StatusArea, {8, 48, 265, 17}, false},
    };
    for (const auto& c : cases) {
        // The expectations below do not stop the loop, so the trace is what tells which control a
        // failure belongs to.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->parentWidget(), c.parent);
        EXPECT_EQ(c.control->geometry(), c.geometry);
        EXPECT_EQ(c.control->isVisible(), c.visible);
    }

    EXPECT_EQ(window->size(), QSize(312, 133));
    // Equal minimum and maximum sizes keep the window from being resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->windowTitle(), "Quendal Web 3.1");
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    for (Qt::WindowType button : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                  Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
        EXPECT_FALSE(flags.testFlag(button)) << button;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The distance is the sum of both axes, so a centre one pixel off horizontally and vertically,
    // as halving odd sizes can leave it, still passes.
    EXPECT_LE((window->frameGeometry().center() - area.center()).manhattanLength(), 2);
}

TEST_F(Window, AtFirstShowTextsFontsFocusAndTheStartTimer)
{
    EXPECT_EQ(window->StatusLine->Caption(), "Conectando....");
    EXPECT_EQ(window->DownloadLine->Caption(), "Esperando Descarga....");
    EXPECT_EQ(window->CloseButton->text(), "Cerrar");
    EXPECT_TRUE(window->CloseButton->isEnabled());
    EXPECT_EQ(window->Bar->Max(), 100);
    EXPECT_EQ(window->Bar->Position(), 0);

    // No widget has the application's focus until the window is active, so the focus check has to
    // wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), window->CloseButton);
    for (QWidget* control : std::initializer_list<QWidget*>{window->Background, window->StatusArea,
                                                            window->StatusLine, window->Bar})
        EXPECT_EQ(control->focusPolicy(), Qt::NoFocus);

    for (QWidget* control :
         std::initializer_list<QWidget*>{window->StatusLine, window->DownloadLine, window->CloseButton}) {
        // QFontInfo describes the font actually matched, not the one requested, which is why
        // either of two families is accepted.
        const QFontInfo font(control->font());
        EXPECT_EQ(font.pixelSize(), 13);
        EXPECT_TRUE(font.bold());
        EXPECT_TRUE(font.family() == "Arial" || font.family() == "Liberation Sans")
            << font.family().toStdString();
    }
    EXPECT_EQ(QFontInfo(window->font()).pixelSize(), 11);

    EXPECT_TRUE(window->StartTimer->isActive());
    // At this interval 5 % is 200 ms, so a coarse timer could fire after 3800 ms.
    EXPECT_EQ(window->StartTimer->interval(), 4000);
    // Never early: a coarse timer may fire up to 5 % before its interval.
    EXPECT_EQ(window->StartTimer->timerType(), Qt::PreciseTimer);
}

TEST_F(Window, ShowsWhiteBackgroundSkyBlueStatusAreaAndNavyConnectionLine)
{
    const QImage shown = OnScreen(*window);
    // This point is left of the button, which starts at x 96, and below the status area, which
    // ends at y 80.
    EXPECT_EQ(shown.pixelColor(40, 110), QColor(Qt::white));
    // The point lies where the bar would stand, x 16 to 280 and y 56 to 72 in the window, so sky
    // blue here also shows that the bar is hidden.
    EXPECT_EQ(shown.pixelColor(250, 70), QColor(0x87, 0xCE, 0xEB));
    // The raised edges: light above and to the left, shadow below and to the right.
    EXPECT_EQ(shown.pixelColor(150, 132), window->palette().color(QPalette::Dark));
    // The status area starts at y 8, so this is the second row of its upper edge.
    EXPECT_EQ(shown.pixelColor(150, 9), window->palette().color(QPalette::Light));
    // The label's geometry is relative to the status area; shifting it by that area's own (8, 8)
    // gives window coordinates.
    EXPECT_TRUE(Contains(shown, window->StatusLine->geometry().translated(8, 8), QColor(0, 0, 0x80)));
}

TEST_F(Window, ButtonDrawsGlyphThenCaptionAndGreysBothWhenDisabled)
{
    GlyphButton& button = *window->CloseButton;
    // The face lies inside a two-pixel bevel: the glyph 7 pixels into it, the caption 4 past the glyph.
    EXPECT_EQ(button.GlyphRect(), QRect(9, 4, 29, 26));
    // The caption starts at 9 + 29 + 4 = 42. An odd spare pixel goes above: the 26-pixel glyph
    // leaves 3 of the face's 29 rows, 2 above and 1 below, so its top is 2 + 2 = 4.
    const int textHeight = QFontMetrics(button.font()).height();
    EXPECT_EQ(button.CaptionRect().topLeft(), QPoint(42, 2 + (29 - textHeight + 1) / 2));

    const QColor red(0xA7, 0x19, 0x0F), black(Qt::black);
    // grab() renders the button at the time of the call, so the disabled look can be taken below
    // without waiting for a repaint on screen.
    const QImage enabled = button.grab().toImage();
    EXPECT_TRUE(Contains(enabled, button.GlyphRect(), red));
    EXPECT_TRUE(Contains(enabled, button.CaptionRect(), black));

    button.setEnabled(false);
    const QImage disabled = button.grab().toImage();
    EXPECT_FALSE(Contains(disabled, button.GlyphRect(), red));
    EXPECT_TRUE(Contains(disabled, button.GlyphRect(), button.palette().color(QPalette::Dark)));
    EXPECT_FALSE(Contains(disabled, button.CaptionRect(), black));
}

TEST(Glyphs, StopGlyphAndApplicationIconFollowTheirDrawings)
{
    const QImage glyph = StopGlyph();
    // The fixed coordinates below only make sense at this size, so a mismatch ends the test.
    ASSERT_EQ(glyph.size(), QSize(29, 26));
    for (QPoint corner : {QPoint(0, 0), QPoint(28, 0), QPoint(0, 25), QPoint(28, 25)})
        EXPECT_EQ(glyph.pixelColor(corner), GlyphBackground) << corner.x() << "," << corner.y();
    EXPECT_EQ(glyph.pixelColor(14, 2), QColor(0xA7, 0x19, 0x0F)); // the outline, top edge
    EXPECT_EQ(glyph.pixelColor(14, 12), QColor(Qt::white));       // the X's crossing
    EXPECT_EQ(glyph.pixelColor(4, 24), GlyphBackground);          // outside the octagon's corner
    EXPECT_LT(glyph.pixelColor(27, 13).lightness(), GlyphBackground.lightness()); // the shadow
    // The corner at (0, 25) was found to be background above; here it has to have become fully
    // transparent.
    EXPECT_EQ(TransparentGlyph(glyph).pixelColor(0, 25).alpha(), 0);

    const QImage icon = ApplicationIcon();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    const std::set<QRgb> standard16 = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                       0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    std::set<QRgb> used;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb pixel = icon.pixel(x, y);
            // The colour stored under a fully transparent pixel is never seen, so it is left out;
            // the others must be fully opaque.
            if (qAlpha(pixel) != 0) {
                EXPECT_EQ(qAlpha(pixel), 255);
                // The mask drops the alpha byte to match the table: 0xFFFFFF00 becomes 0xFFFF00.
                used.insert(pixel & 0xFFFFFF);
            }
        }
    // Going through the set reports a stray colour once, however many pixels use it.
    for (QRgb color : used)
        EXPECT_TRUE(standard16.count(color)) << std::hex << color;
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_TRUE(used.count(0xFFFF00)); // the arrow
    // Nothing in this test sets the icon, so it has to be in place before the test runs.
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

TEST_F(Window, MessageBoxOverTheWindowHasTheTitleTextAndOneOkButton)
{
    bool timerDeliveredMeanwhile = false;
    // Queued before the box opens, this can only run once an event loop does. It finds a modal
    // widget only if the box's own loop delivers it, which shows that timers keep running while
    // the box is up.
    QTimer::singleShot(0, [&] { timerDeliveredMeanwhile = QApplication::activeModalWidget() != nullptr; });
    test::BoxWatcher watcher;
    window->ShowSetUpFailure();

    // The first box is read next, so any other count has to end the test here.
    ASSERT_EQ(watcher.Boxes().size(), 1u);
    test::ExpectProgramBox(watcher.Boxes()[0], QMessageBox::NoIcon, "Error iniciando la descarga");
    EXPECT_TRUE(timerDeliveredMeanwhile);
}

} // namespace
} // namespace morvel
