#include "tests/ui/WindowPixels.h"

#include "ui/WindowLayout.h"
#include "ui/qt/GlyphButton.h"
#include "ui/qt/Glyphs.h"
#include "ui/qt/Label.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/Panel.h"
#include "ui/qt/ProgressBar.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScreen>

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

// A copy of part's palette that takes every colour as its own: copied as it is, a widget's palette
// names only the colours set on the widget itself, and a widget without the same parent would take the
// others from the application.
QPalette PaletteOf(const QWidget& part)
{
    QPalette own = part.palette();
    own.setResolveMask(~QPalette::ResolveMask{0});
    return own;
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

const QImage& WindowPixels::LineAsDrawn(const Label& line, const QString& text) const
{
    QImage& drawn = drawnLines_[{&line, text}];
    if (drawn.isNull()) {
        drawn = QImage(LineBand(line).size(), QImage::Format_RGB32);
        drawn.fill(SkyBlue);
        Label fresh(nullptr, text);
        fresh.setPalette(PaletteOf(line));
        fresh.SetFont(line.font());
        QPainter painter(&drawn);
        painter.drawImage(0, 0, fresh.grab().toImage());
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

int WindowPixels::DrawnPixels(std::int64_t max, std::int64_t position) const
{
    const ProgressBar& like = *window_.Bar;
    ProgressBar bar(nullptr);
    bar.setPalette(PaletteOf(like));
    bar.resize(like.size());
    bar.SetMax(max);
    bar.SetPosition(position);
    return FilledPixels(Rgb32(bar.grab().toImage()), FillOf(like));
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

const QImage& WindowPixels::ButtonAsDrawn(bool enabled) const
{
    QImage& drawn = drawnButtons_[enabled];
    if (drawn.isNull()) {
        const GlyphButton& like = *window_.CloseButton;
        GlyphButton fresh(nullptr, like.text(), StopGlyph());
        fresh.setPalette(PaletteOf(like));
        fresh.setFont(like.font());
        fresh.resize(like.size());
        fresh.setEnabled(enabled);
        drawn = Rgb32(fresh.grab().toImage());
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
