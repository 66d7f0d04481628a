#include "ui/Glyphs.h"

#include <QBrush>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <utility>

namespace morvel {
namespace {

// The 22 x 22 octagon through pixel centres, its left and top edges at left, top.
QPolygonF Octagon(double left, double top)
{
    const double side = 21, cut = 6;
    return QPolygonF({{left + cut, top},
                      {left + side - cut, top},
                      {left + side, top + cut},
                      {left + side, top + side - cut},
                      {left + side - cut, top + side},
                      {left + cut, top + side},
                      {left, top + side - cut},
                      {left, top + cut}});
}

// Two colours in alternate pixels, the dithering of a 16-colour image.
QBrush Dither(const QColor& a, const QColor& b)
{
    QImage tile(2, 2, QImage::Format_RGB32);
    tile.setPixelColor(0, 0, a);
    tile.setPixelColor(1, 1, a);
    tile.setPixelColor(1, 0, b);
    tile.setPixelColor(0, 1, b);
    return QBrush(tile);
}

int Luminance(QRgb pixel)
{
    return (299 * qRed(pixel) + 587 * qGreen(pixel) + 114 * qBlue(pixel)) / 1000;
}

} // namespace

QImage StopGlyph()
{
    QImage glyph(29, 26, QImage::Format_RGB32);
    glyph.fill(GlyphBackground);
    QPainter painter(&glyph);

    // The soft shadow: two bands of grey just darker than the background, to the right and below.
    for (const auto& [offset, grey] :
         {std::pair{2, QColor(0xD3, 0xCF, 0xC7)}, std::pair{1, QColor(0xC1, 0xBD, 0xB6)}}) {
        painter.setPen(grey);
        painter.setBrush(grey);
        painter.drawPolygon(Octagon(4 + offset, 2 + offset));
    }

    // The octagon: lit from the upper left, darker towards the lower right, in a dark red outline.
    QLinearGradient fill(QPointF(6, 4), QPointF(24, 22));
    fill.setColorAt(0.0, QColor(0xFF, 0xA6, 0x8D));
    fill.setColorAt(0.3, QColor(0xFF, 0x57, 0x37));
    fill.setColorAt(1.0, QColor(0xF3, 0x35, 0x1A));
    painter.setBrush(fill);
    painter.setPen(QColor(0xA7, 0x19, 0x0F));
    painter.drawPolygon(Octagon(4, 2));

    // The X, 10 x 10 in the middle: white strokes edged in pale pink, then deeper red.
    painter.setRenderHint(QPainter::Antialiasing);
    const QLineF down(10.5, 8.5, 19.5, 17.5), up(19.5, 8.5, 10.5, 17.5);
    const struct
    {
        QColor color;
        double width;
    } strokes[] = {{QColor(0xCB, 0x27, 0x20), 3.6}, {QColor(0xDD, 0x90, 0x90), 3.0}, {Qt::white, 2.2}};
    for (const auto& stroke : strokes) {
        painter.setPen(QPen(stroke.color, stroke.width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(down);
        painter.drawLine(up);
    }
    return glyph;
}

QImage ApplicationIcon()
{
    const QColor black(0, 0, 0), grey(0x80, 0x80, 0x80), silver(0xC0, 0xC0, 0xC0), teal(0, 0x80, 0x80),
        aqua(0, 0xFF, 0xFF), green(0, 0x80, 0), white(0xFF, 0xFF, 0xFF), yellow(0xFF, 0xFF, 0);

    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setPen(black);

    const QPoint backTop(16, 8), leftTop(4, 13), frontTop(17, 19), rightTop(29, 13);
    const QPoint leftBottom(4, 24), frontBottom(17, 30), rightBottom(29, 24);

    // The shadow falls to the lower right of the box.
    painter.setPen(Qt::NoPen);
    painter.setBrush(grey);
    painter.drawPolygon(
        QPolygon({frontBottom + QPoint(2, 1), rightBottom + QPoint(2, 1), rightBottom + QPoint(2, -8),
                  QPoint(31, 20), QPoint(31, 27), QPoint(20, 31)}));
    painter.setPen(black);

    // The open top, dark inside, with the two sheets rising out of it.
    painter.setBrush(grey);
    painter.drawPolygon(QPolygon({leftTop, backTop, rightTop, frontTop}));
    painter.setBrush(white);
    painter.drawPolygon(QPolygon({{9, 14}, {7, 4}, {15, 1}, {17, 12}}));
    painter.setBrush(green);
    painter.drawPolygon(QPolygon({{16, 15}, {18, 3}, {26, 5}, {23, 16}}));

    // The two faces: cyan and silver on the left, teal and grey on the right.
    painter.setBrush(Dither(aqua, silver));
    painter.drawPolygon(QPolygon({leftTop, frontTop, frontBottom, leftBottom}));
    painter.setBrush(Dither(teal, grey));
    painter.drawPolygon(QPolygon({frontTop, rightTop, rightBottom, frontBottom}));

    // The yellow arrow at the lower left, pointing right into the box.
    painter.setBrush(yellow);
    painter.drawPolygon(QPolygon({{0, 21}, {7, 21}, {7, 17}, {13, 23}, {7, 29}, {7, 25}, {0, 25}}));
    return icon;
}

QImage TransparentGlyph(const QImage& glyph)
{
    QImage image = glyph.convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == transparent)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return image;
}

QImage DisabledGlyph(const QImage& glyph, const QColor& highlight, const QColor& shadow)
{
    // Light pixels (the shadow, the white X and its pale edges) drop out, like the background.
    const int lightest = 200;
    const QRgb transparent = glyph.pixel(0, glyph.height() - 1);
    QImage silhouette(glyph.size(), QImage::Format_ARGB32);
    silhouette.fill(Qt::transparent);
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x) {
            const QRgb pixel = glyph.pixel(x, y);
            if (pixel != transparent && Luminance(pixel) < lightest)
                silhouette.setPixel(x, y, qRgba(0, 0, 0, 255));
        }

    auto tinted = [&](const QColor& color) {
        QImage image = silhouette;
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
        return image;
    };
    QImage embossed(glyph.size(), QImage::Format_ARGB32);
    embossed.fill(Qt::transparent);
    QPainter painter(&embossed);
    painter.drawImage(1, 1, tinted(highlight));
    painter.drawImage(0, 0, tinted(shadow));
    return embossed;
}

} // namespace morvel
