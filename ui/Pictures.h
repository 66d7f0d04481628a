#pragma once

#include <cstdint>
#include <vector>

namespace morvel {

// An image as plain pixels, 0xAARRGGBB, top row first: what both windows turn into their own bitmaps.
struct Picture
{
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;

    std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y * Width + x)]; }
};

inline constexpr std::uint32_t Opaque = 0xFF000000;

// The glyph of the close button: a red stop octagon with a white X and a soft shadow, 29 x 26, opaque, on
// a background of GlyphBackgroundRgb, which is also the colour of its bottom-left pixel.
Picture StopGlyphPixels();
inline constexpr std::uint32_t GlyphBackgroundRgb = 0xD4D0C8;

// The application icon, 32 x 32 in the 16 standard colours with transparent pixels: a carton box with a
// white and a green sheet rising from it and a yellow arrow pointing into it.
Picture ApplicationIconPixels();

// A glyph as a button draws it: every pixel of the colour of its bottom-left pixel is transparent.
Picture TransparentGlyph(const Picture& glyph);

// The flat embossed form of a glyph for a disabled button: its darker pixels as a silhouette in shadow,
// over the same silhouette in highlight one pixel down and right. Colours are 0xRRGGBB.
Picture DisabledGlyph(const Picture& glyph, std::uint32_t highlight, std::uint32_t shadow);

} // namespace morvel
