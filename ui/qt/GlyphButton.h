#pragma once

#include <QImage>
#include <QPixmap>
#include <QPushButton>

namespace morvel {

// A push button with a glyph at its left and its caption to the glyph's right, both centred vertically.
// Enter and Space on it act as a click. Disabled, it greys its caption and embosses its glyph.
class GlyphButton : public QPushButton
{
  public:
    GlyphButton(QWidget* parent, const QString& caption, const QImage& glyph);

    // Where the glyph and the caption are drawn, for a button that is not pressed.
    QRect GlyphRect() const;
    QRect CaptionRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QRect Face() const;

    QPixmap glyph_;
    QPixmap disabledGlyph_;
};

} // namespace morvel
