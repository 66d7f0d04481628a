#pragma once

#include "ui/Pictures.h"

#include <QColor>
#include <QImage>

namespace morvel {

// The pictures of ui/Pictures.h as Qt images.
QImage StopGlyph();
inline const QColor GlyphBackground{QRgb(GlyphBackgroundRgb)};
QImage ApplicationIcon();
QImage TransparentGlyph(const QImage& glyph);
QImage DisabledGlyph(const QImage& glyph, const QColor& highlight, const QColor& shadow);

} // namespace morvel
