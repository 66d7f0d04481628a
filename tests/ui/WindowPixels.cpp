#include "tests/ui/WindowPixels.h"

#include "ui/BarRange.h"
#include "ui/Pictures.h"
#include "ui/WindowLayout.h"
#include "ui/qt/GlyphButton.h"
#include "ui/qt/Label.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/Panel.h"
#include "ui/qt/ProgressBar.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace morvel::test {
namespace {

const QRgb SkyBlue = QColor(QRgb(layout::SkyBlue)).rgb();

// The texts either line of the status area can show, besides nothing.
const char* const KnownTexts[] = {layout::Connecting,    layout::WaitingForDownload, layout::Connected,
                                  layout::Disconnecting, layout::Downloaded,         layout::Disconnected};

bool AllOf(const QImage& image, QRgb color)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != color)
                return false;
    return true;
}

// The pixels of the fill's colour along the middle row of a bar's image.
int FilledPixels(const QImage& bar, QRgb fill)
{
    int filled = 0;
    for (int x = 0; x < bar.width(); ++x)
        filled += bar.pixel(x, bar.height() / 2) == fill;
    return filled;
}

QRgb FillOf(const ProgressBar& bar)
{
    return bar.palette().color(QPalette::Highlight).rgb();
}

// The stop glyph of a greyed button, as it was drawn: its darker pixels in shadow (D) over the same
// shape in highlight (L) one pixel down and right; the button's face shows through the rest.
// clang-format off
constexpr const char* GreyedGlyphRows[] = {
    ".............................",
    ".............................",
    "..........DDDDDDDDDD.........",
    ".........DDDDDDDDDDDD........",
    "........DDDDDDDDDDDDDD.......",
    ".......DDDDDDDDDDDDDDDD......",
    "......DDDDDDDDDDDDDDDDDD.....",
    ".....DDDDDDDDDDDDDDDDDDDD....",
    "....DDDDDDLLDDDDDDLDDDDDDD...",
    "....DDDDDDL..DDDDLL.DDDDDDD..",
    "....DDDDDDD...DDLL.DDDDDDDDL.",
    "....DDDDDDDD...LL.DDDDDDDDDL.",
    "....DDDDDDDDD....DDDDDDDDDDL.",
    "....DDDDDDDDDL...DDDDDDDDDDL.",
    "....DDDDDDDDLL....DDDDDDDDDL.",
    "....DDDDDDDLL.DD...DDDDDDDDL.",
    "....DDDDDDLL.DDDD...DDDDDDDL.",
    "....DDDDDDD.DDDDDD.DDDDDDDDL.",
    ".....DDDDDDDDDDDDDDDDDDDDDDL.",
    "......DDDDDDDDDDDDDDDDDDDDLL.",
    ".......DDDDDDDDDDDDDDDDDDLL..",
    "........DDDDDDDDDDDDDDDDLL...",
    ".........DDDDDDDDDDDDDDLL....",
    "..........DDDDDDDDDDDDLL.....",
    "...........DDDDDDDDDDLL......",
    "............LLLLLLLLLL.......",
};
// clang-format on

// Where an item of this height stands on the button's face, centred with an odd pixel left below.
int CentredOnFace(const QSize& button, int itemHeight)
{
    const int faceHeight = button.height() - 2 * layout::ButtonBorder;
    return layout::ButtonBorder + (faceHeight - itemHeight + 1) / 2;
}

QImage Rgb32(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

const char* NameOf(const MainWindow& window, const Label& line)
{
    return &line == window.StatusLine ? "the status line" : "the download line";
}

} // namespace

WindowPixels::WindowPixels(const MainWindow& window) : window_(window) {}

QImage WindowPixels::OnScreen() const
{
    const QImage image = Rgb32(window_.screen()->grabWindow(window_.winId()).toImage());
    if (image.size() != window_.size())
        ADD_FAILURE() << "the screen holds no picture of the window's size";
    return image;
}

QRect WindowPixels::OnWindow(const QWidget& part) const
{
    return {part.mapTo(&window_, QPoint(0, 0)), part.size()};
}

// From the line's top left corner to the inside of the status area's bevels on the right, as high as a
// line of its font: where any of its texts is drawn, and where the status area shows when it is hidden.
QRect WindowPixels::LineBand(const Label& line) const
{
    const QRect area = OnWindow(*window_.StatusArea).adjusted(2, 2, -2, -2);
    const QPoint topLeft = line.mapTo(&window_, QPoint(0, 0));
    return {topLeft, QPoint(area.right(), topLeft.y() + QFontMetrics(line.font()).height() - 1)};
}

// The text in the line's font from the band's top left corner, navy on the status line and the window's
// text colour on the download line, over the status area's sky blue.
const QImage& WindowPixels::LineAsDrawn(const Label& line, const QString& text) const
{
    QImage& drawn = drawnLines_[{&line, text}];
    if (drawn.isNull()) {
        drawn = QImage(LineBand(line).size(), QImage::Format_RGB32);
        drawn.fill(SkyBlue);
        QPainter painter(&drawn);
        painter.setFont(line.font());
        painter.setPen(&line == window_.StatusLine ? QColor(QRgb(layout::Navy))
                                                   : QApplication::palette().color(QPalette::WindowText));
        painter.drawText(drawn.rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    return drawn;
}

QString WindowPixels::LineText(const QImage& screen, const Label& line) const
{
    const QImage shown = screen.copy(LineBand(line));
    if (AllOf(shown, SkyBlue))
        return {};
    // The line's own caption first: it is what the screen shows most of the time.
    if (shown == LineAsDrawn(line, line.Caption()))
        return line.Caption();
    for (const char* known : KnownTexts)
        if (shown == LineAsDrawn(line, known))
            return known;
    ADD_FAILURE() << "the screen shows neither a known text nor the bare status area where "
                  << NameOf(window_, line) << " stands";
    return "(pixels of no known text)";
}

// The style's progress bar one pixel inside the window's bar, over the 32-bit range the counts come to.
int WindowPixels::DrawnPixels(std::int64_t max, std::int64_t position) const
{
    const ProgressBar& like = *window_.Bar;
    QImage drawn(like.size(), QImage::Format_RGB32);
    drawn.fill(SkyBlue);
    const BarRange range = ToBarRange(max, position);
    QStyleOptionProgressBar bar;
    bar.rect = drawn.rect().adjusted(1, 1, -1, -1);
    bar.palette = like.palette();
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    bar.minimum = 0;
    bar.maximum = range.Maximum;
    bar.progress = range.Progress;
    bar.textVisible = false;
    QPainter painter(&drawn);
    QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, &painter);
    return FilledPixels(drawn, FillOf(like));
}

int WindowPixels::FullPixels() const
{
    if (fullPixels_ < 0)
        fullPixels_ = DrawnPixels(1, 1);
    return fullPixels_;
}

double WindowPixels::DrawnFill(std::int64_t max, std::int64_t position) const
{
    const auto known = drawnFills_.find({max, position});
    if (known != drawnFills_.end())
        return known->second;
    const double fill = double(DrawnPixels(max, position)) / FullPixels();
    drawnFills_[{max, position}] = fill;
    return fill;
}

double WindowPixels::BarFill(const QImage& screen) const
{
    const QImage shown = screen.copy(OnWindow(*window_.Bar));
    if (AllOf(shown, SkyBlue))
        return -1;
    return double(FilledPixels(shown, FillOf(*window_.Bar))) / FullPixels();
}

// The style's raised bevel; on its face, the stop glyph and then the caption after it, both centred on the
// face's height. Greyed, the glyph is the embossed one of GreyedGlyphRows and the caption is drawn in
// shadow over itself in highlight one pixel down and right.
const QImage& WindowPixels::ButtonAsDrawn(bool enabled) const
{
    QImage& drawn = drawnButtons_[enabled];
    if (!drawn.isNull())
        return drawn;
    const GlyphButton& like = *window_.CloseButton;
    QPalette palette = like.palette();
    palette.setCurrentColorGroup(enabled ? QPalette::Active : QPalette::Disabled);
    drawn = QImage(like.size(), QImage::Format_RGB32);
    QPainter painter(&drawn);
    QStyleOptionButton bevel;
    bevel.rect = drawn.rect();
    bevel.palette = palette;
    bevel.state = QStyle::State_Raised | (enabled ? QStyle::State_Enabled : QStyle::State_None);
    QApplication::style()->drawControl(QStyle::CE_PushButtonBevel, &bevel, &painter);

    const Picture glyph = StopGlyphPixels();
    const std::uint32_t background = glyph.At(0, glyph.Height - 1);
    QImage shownGlyph(glyph.Width, glyph.Height, QImage::Format_ARGB32);
    shownGlyph.fill(Qt::transparent);
    for (int y = 0; y < glyph.Height; ++y)
        for (int x = 0; x < glyph.Width; ++x) {
            const char greyed = GreyedGlyphRows[y][x];
            if (enabled && glyph.At(x, y) != background)
                shownGlyph.setPixel(x, y, glyph.At(x, y));
            if (!enabled && greyed != '.')
                shownGlyph.setPixel(x, y,
                                    palette.color(greyed == 'D' ? QPalette::Dark : QPalette::Light).rgb());
        }
    const int glyphLeft = layout::ButtonBorder + layout::ButtonMargin;
    painter.drawImage(glyphLeft, CentredOnFace(drawn.size(), glyph.Height), shownGlyph);

    const QFontMetrics metrics(like.font());
    const QRect caption(glyphLeft + glyph.Width + layout::ButtonSpacing,
                        CentredOnFace(drawn.size(), metrics.height()),
                        metrics.horizontalAdvance(layout::ButtonCaption), metrics.height());
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    painter.setFont(like.font());
    if (enabled) {
        painter.setPen(palette.color(QPalette::ButtonText));
        painter.drawText(caption, flags, layout::ButtonCaption);
    } else {
        painter.setPen(palette.color(QPalette::Light));
        painter.drawText(caption.translated(1, 1), flags, layout::ButtonCaption);
        painter.setPen(palette.color(QPalette::Dark));
        painter.drawText(caption, flags, layout::ButtonCaption);
    }
    return drawn;
}

// The button drawn afresh has no focus, so the pixels of a focus frame match neither face; they are let
// through when they all lie on the outline of one rectangle, as a focus frame's do.
bool WindowPixels::ButtonEnabled(const QImage& screen) const
{
    const QImage shown = screen.copy(OnWindow(*window_.CloseButton));
    const QImage &enabled = ButtonAsDrawn(true), &greyed = ButtonAsDrawn(false);
    bool asEnabled = true, asGreyed = true;
    QRect frame;
    std::vector<QPoint> neither;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            if (pixel != enabled.pixel(x, y) && pixel != greyed.pixel(x, y)) {
                neither.emplace_back(x, y);
                frame |= QRect(x, y, 1, 1);
                continue;
            }
            asEnabled = asEnabled && pixel == enabled.pixel(x, y);
            asGreyed = asGreyed && pixel == greyed.pixel(x, y);
        }
    const bool onOneOutline = std::all_of(neither.begin(), neither.end(), [&](const QPoint& p) {
        return p.x() == frame.left() || p.x() == frame.right() || p.y() == frame.top() ||
               p.y() == frame.bottom();
    });
    if (!onOneOutline || asEnabled == asGreyed)
        ADD_FAILURE() << "the screen shows the close button neither enabled nor greyed";
    return asEnabled && !asGreyed;
}

} // namespace morvel::test
