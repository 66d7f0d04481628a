/*
 * Carries pictures between QImage and the toolkit-free Picture, copying pixel by pixel. A glyph
 * passed in goes through ToPicture, the function of the same name on Pictures, and ToImage; the
 * fixed pictures need ToImage alone.
 */
#include "ui/qt/Glyphs.h"

#include "ui/Pictures.h"

namespace morvel {
namespace {

QImage ToImage(const Picture& picture, QImage::Format format)
{
    QImage image(picture.Width, picture.Height, format);
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
            image.setPixel(x, y, picture.At(x, y));
    return image;
}

Picture ToPicture(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Pixels are pushed row by row, so x, y lands at y * width + x: in a picture 16 wide, 3, 2 is
    // index 35.
    Picture picture{argb.width(), argb.height(), {}};
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            picture.Pixels.push_back(argb.pixel(x, y));
    return picture;
}

} // namespace

QImage StopGlyph()
{
    return ToImage(StopGlyphPixels(), QImage::Format_RGB32);
}

QImage ApplicationIcon()
{
    return ToImage(ApplicationIconPixels(), QImage::Format_ARGB32);
}

QImage TransparentGlyph(const QImage& glyph)
{
    return ToImage(morvel::TransparentGlyph(ToPicture(glyph)), QImage::Format_ARGB32);
}

QImage DisabledGlyph(const QImage& glyph, const QColor& highlight, const QColor& shadow)
{
    // rgb() carries 0xFF in its top byte; the mask turns 0xFF808080 into 0x808080.
    return ToImage(
        morvel::DisabledGlyph(ToPicture(glyph), highlight.rgb() & 0xFFFFFF, shadow.rgb() & 0xFFFFFF),
        QImage::Format_ARGB32);
}

} // namespace morvel
