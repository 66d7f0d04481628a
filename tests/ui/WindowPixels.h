#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <map>
#include <utility>

class QWidget;

namespace morvel {
class Label;
class MainWindow;
} // namespace morvel

namespace morvel::test {

// Reads what the parts of the main window that change during a run show, from the pixels the screen holds
// of the window. Each part is compared with a rendering of what it can show, drawn afresh off screen with
// the painter and the style from the layout's numbers, never with the window's own controls, so nothing
// here depends on which paints took place or on the drawing code it checks.
class WindowPixels
{
  public:
    explicit WindowPixels(const MainWindow& window);

    // The window's client area as the screen holds it; on Qt's offscreen platform, the window's backing
    // store, which the window flushes in the same pass as it paints. A failure when the screen holds none.
    QImage OnScreen() const;

    // Which of the known texts, or the line's own caption, the screen shows where line stands; empty when
    // it shows the bare status area there. Anything else is a failure, and shows as a text of its own.
    QString LineText(const QImage& screen, const Label& line) const;
    // The share of its length that the bar shown on screen is filled, measured as DrawnFill measures it;
    // -1 when the screen shows the bare status area in the bar's place.
    double BarFill(const QImage& screen) const;
    // Whether the screen shows the close button enabled, as opposed to greyed. A face that is neither
    // (beyond the outline of a focus frame) is a failure.
    bool ButtonEnabled(const QImage& screen) const;

    // The share of its length that the style's bar, of the window's bar's size and palette, fills at this
    // range and position.
    double DrawnFill(std::int64_t max, std::int64_t position) const;

  private:
    QRect OnWindow(const QWidget& part) const;
    QRect LineBand(const Label& line) const;
    const QImage& LineAsDrawn(const Label& line, const QString& text) const;
    const QImage& ButtonAsDrawn(bool enabled) const;
    int DrawnPixels(std::int64_t max, std::int64_t position) const;
    int FullPixels() const;

    const MainWindow& window_;
    mutable std::map<std::pair<const Label*, QString>, QImage> drawnLines_;
    mutable QImage drawnButtons_[2]; // greyed, enabled
    mutable std::map<std::pair<std::int64_t, std::int64_t>, double> drawnFills_;
    mutable int fullPixels_ = -1;
};

} // namespace morvel::test
