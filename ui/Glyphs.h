#pragma once

#include <QColor>
#include <QImage>

namespace morvel {

// The glyph of the close button: a red stop octagon with a white X and a soft shadow, 29 x 26, on a
// background of GlyphBackground, which is also the colour of its bottom-left pixel.
QImage StopGlyph();
inline const QColor GlyphBackground{0xD4, 0xD0, 0xC8};

// The application icon, 32 x 32 in the 16 standard colours with transparent pixels: a carton box with a
// white and a green sheet rising from it and a yellow arrow pointing into it.
QImage ApplicationIcon();

// A glyph as a button draws it: every pixel of the colour of its bottom-left pixel is transparent.
QImage TransparentGlyph(const QImage& glyph);

// The flat embossed form of a glyph for a disabled button: its darker pixels as a silhouette in shadow,
// over the same silhouette in highlight one pixel down and right.
QImage DisabledGlyph(const QImage& glyph, const QColor& highlight, const QColor& shadow);

} // namespace morvel
