#pragma once

#include <QStyleOptionProgressBar>
#include <QWidget>

#include <cstdint>

namespace morvel {

// A horizontal progress bar over 0 .. Max with a one-pixel margin around the bar proper. It holds 64-bit
// counts and shows their true fraction: no value is refused, a negative Max counts as 0 (no fill), and a
// position outside 0 .. Max shows as the nearer end. Changes are marked for repainting, never painted at
// once.
class ProgressBar : public QWidget
{
  public:
    explicit ProgressBar(QWidget* parent);

    std::int64_t Max() const { return max_; }
    std::int64_t Position() const { return position_; }
    void SetMax(std::int64_t max);
    void SetPosition(std::int64_t position);

    // The shown fill as a fraction of the bar's length, 0 .. 1.
    double Fraction() const;
    // How many pixels of the bar's length the fill covers as the style draws it. The classic style draws
    // whole chunks, so most changes of Position leave this, and every pixel of the bar, as they were.
    int FilledWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QStyleOptionProgressBar StyleOption() const;

    std::int64_t max_ = 100;
    std::int64_t position_ = 0;
};

} // namespace morvel
