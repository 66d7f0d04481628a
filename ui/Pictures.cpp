/*
 * Holds two small images as rows of text and turns them into pixels, and derives a button's
 * drawing forms from a glyph. FromRows looks up each character of a drawing in its palette and
 * gives the colours full alpha. TransparentGlyph and DisabledGlyph work on any such picture and
 * take its bottom-left pixel as the background colour. They return new pictures and leave the
 * glyph as it was.
 */
#include "ui/Pictures.h"

#include <cstring>

namespace morvel {
namespace {

// The colour carries no alpha; FromRows adds it, so an entry of 0x000000 is opaque black and not a
// transparent pixel.
struct PaletteColour
{
    char Symbol;
    std::uint32_t Rgb;
};

// The glyph as the button's designer drew it, one character a pixel; the palette gives the colours.
constexpr PaletteColour GlyphPalette[] = {
    {'#', 0xA7190F}, {'.', 0xD4D0C8}, {'0', 0xF14026}, {'1', 0xF63D21}, {'2', 0xE35C4F}, {'3', 0xF53C20},
    {'4', 0xEFADA8}, {'5', 0xF53A1F}, {'A', 0xDE817E}, {'B', 0xFCF4F4}, {'C', 0xEFB2AD}, {'D', 0xFA482A},
    {'E', 0xF94729}, {'F', 0xF54E31}, {'G', 0xFBF2F2}, {'H', 0xE55F52}, {'I', 0xF94528}, {'J', 0xC1BDB6},
    {'K', 0xDE7F7C}, {'L', 0xDD7C78}, {'M', 0xF4452A}, {'N', 0xF84427}, {'O', 0xD3CFC7}, {'P', 0xFCF5F5},
    {'Q', 0xFCF6F6}, {'R', 0xF84326}, {'S', 0xF74124}, {'T', 0xDE7F7B}, {'U', 0xF3442A}, {'V', 0xF74023},
    {'W', 0xFFFFFF}, {'X', 0xDE7E7A}, {'Y', 0xF24228}, {'Z', 0xF63E22}, {'a', 0xFF896D}, {'b', 0xFF8165},
    {'c', 0xFF7A5D}, {'d', 0xFF7355}, {'e', 0xFF6B4D}, {'f', 0xFF6445}, {'g', 0xFF5D3D}, {'h', 0xFF5737},
    {'i', 0xFE5536}, {'j', 0xFE5435}, {'k', 0xFD5333}, {'l', 0xFD5132}, {'m', 0xFD5031}, {'n', 0xFC4F30},
    {'o', 0xFC4D2F}, {'p', 0xFB4C2E}, {'q', 0xE56C5F}, {'r', 0xF7563A}, {'s', 0xF54B30}, {'t', 0xE66456},
    {'u', 0xFB4B2C}, {'v', 0xFA492B}, {'w', 0xF0B8B3}, {'x', 0xFBF3F3}, {'y', 0xDF7F7B}, {'z', 0xF64F34},
};
// The glyph's rows, one a line as drawn.
// clang-format off
constexpr const char* GlyphRows[] = {
    ".............................",
    ".............................",
    "..........##########.........",
    ".........#abcdefghij#........",
    "........#abcdefghijkl#.......",
    ".......#abcdefghijklmn#......",
    "......#abcdefghijklmnop#.....",
    ".....#abcdeqrhijkstnopuv#....",
    "....#abcdewxyzjksABCpuvDE#...",
    "....#bcdeqxWxyFsABWGHvDEI#J..",
    "....#cdefryxWxKABWGLMDEIN#JO.",
    "....#defghzyxWPQWGLMDEINR#JO.",
    "....#efghijFKPWWBLMDEINRS#JO.",
    "....#fghijksAQWWPTUEINRSV#JO.",
    "....#ghijksABWBPWxXYNRSVZ#JO.",
    "....#hijksABWGLTxWxX0SVZ1#JO.",
    "....#ijkltBWGLMUXxWx2VZ13#JO.",
    "....#jklmnCGLMDEYXx4VZ135#JO.",
    ".....#lmnopHMDEIN02VZ135#JJO.",
    "......#nopuvDEINRSVZ135#JJOO.",
    ".......#puvDEINRSVZ135#JJOO..",
    "........#vDEINRSVZ135#JJOO...",
    ".........#EINRSVZ135#JJOO....",
    "..........##########JJOO.....",
    "...........JJJJJJJJJJOO......",
    "............OOOOOOOOOO.......",
};
// clang-format on

// The icon, drawn the same way, one row a line.
// clang-format off
constexpr const char* IconRows[] = {
    "                                ",
    "             kkk                ",
    "          kkkwwk                ",
    "        kkwwwwwk  kkkk          ",
    "       kwwwwwwwk kggggkkkk      ",
    "       kwwwwwwwk kggggggggk     ",
    "       kwwwwwwwk kgggggggk      ",
    "       kwwwwwwwwkkgggggggk      ",
    "       kwwwwwwwwkkgggggggk      ",
    "        kwwwwwwwkkggggggk       ",
    "        kwwwwwwwkgggggggk       ",
    "       kkwwwwwwwkgggggggkk      ",
    "     kkGkwwwwwkkkgggggggkGkkk   ",
    "    kkGGkwkkkkGGkggggggkGGGGkk  ",
    "    kskkGkGGGGGGkggggggkGGkktk  ",
    "    kcsckkkGGGGGkkkkkkkkkkGtGk  ",
    "    kscscsckkGGGGGGGGGkktGtGtk  ",
    "    kcskscscskkGGGGGkkGtGtGtGk  ",
    "    ksckkscscsckkGkktGtGtGtGtk  ",
    "    kcskykscscscskGtGtGtGtGtGk  ",
    "    ksckyykscscscktGtGtGtGtGtk  ",
    "kkkkkkkkyyykscscskGtGtGtGtGtGk  ",
    "kyyyyyyyyyyykscscktGtGtGtGtGtk  ",
    "kyyyyyyyyyyyykscskGtGtGtGtGtGk  ",
    "kyyyyyyyyyyykscscktGtGtGtGtGk   ",
    "kkkkkkkkyyykscscskGtGtGtGtkk  G ",
    "       kyykscscscktGtGtGkk  GGG ",
    "       kyk kkcscskGtGtkk  GGGG  ",
    "       kk    kkscktGkk  GGG     ",
    "       k       kkkkk  GG        ",
    "                 k  G           ",
    "                                ",
};
// clang-format on

// The icon's 16-colour palette; a blank is a transparent pixel.
constexpr PaletteColour IconPalette[] = {
    {'k', 0x000000}, {'g', 0x008000}, {'t', 0x008080}, {'c', 0x00FFFF},
    {'G', 0x808080}, {'s', 0xC0C0C0}, {'y', 0xFFFF00}, {'w', 0xFFFFFF},
};

// The first row sets the width, so each row must be as long as it: Picture::At finds a pixel at y
// * Width + x, and one short row would shift all the pixels after it.
template <std::size_t Colours, std::size_t Rows>
Picture FromRows(const PaletteColour (&palette)[Colours], const char* const (&rows)[Rows])
{
    Picture picture{static_cast<int>(std::strlen(rows[0])), static_cast<int>(Rows), {}};
    for (const char* row : rows)
        for (const char* symbol = row; *symbol != '\0'; ++symbol) {
            std::uint32_t pixel = 0; // a symbol outside the palette stays transparent
            // The search does not stop at a match, so of two entries with the same symbol the
            // later would win. In the glyph '#' finds 0xA7190F and becomes 0xFFA7190F.
            for (const PaletteColour& colour : palette)
                if (colour.Symbol == *symbol)
                    pixel = Opaque | colour.Rgb;
            picture.Pixels.push_back(pixel);
        }
    return picture;
}

// Brightness from 0 for black to 255 for white, with the alpha ignored. The weights add up to
// 1000, and the division drops the remainder: 0xA7190F has the parts 167, 25 and 15, which give
// 66318 / 1000 = 66.
int Luminance(std::uint32_t pixel)
{
    const auto red = static_cast<int>((pixel >> 16) & 0xFF), green = static_cast<int>((pixel >> 8) & 0xFF),
               blue = static_cast<int>(pixel & 0xFF);
    return (299 * red + 587 * green + 114 * blue) / 1000;
}

} // namespace

// The background comes out opaque here, since '.' is in the palette; TransparentGlyph is what
// clears it.
Picture StopGlyphPixels()
{
    return FromRows(GlyphPalette, GlyphRows);
}

// A blank is not in the icon's palette, so it comes out as 0, while the black outline 'k' is
// 0xFF000000. Only the alpha tells the two apart.
Picture ApplicationIconPixels()
{
    return FromRows(IconPalette, IconRows);
}

Picture TransparentGlyph(const Picture& glyph)
{
    Picture image = glyph;
    // The glyph must have at least one pixel, for the corner is read without a check.
    const std::uint32_t transparent = glyph.At(0, glyph.Height - 1);
    // The match is exact and covers the whole picture, not just the edges: 0xFFD4D0C8 is cleared
    // in the stop glyph, but 0xFFD3CFC7, one less in each colour, stays.
    for (std::uint32_t& pixel : image.Pixels)
        if (pixel == transparent)
            pixel = 0;
    return image;
}

Picture DisabledGlyph(const Picture& glyph, std::uint32_t highlight, std::uint32_t shadow)
{
    // Light pixels (the shadow, the white X and its pale edges) drop out, like the background.
    const int lightest = 200;
    const std::uint32_t transparent = glyph.At(0, glyph.Height - 1);
    // The lookup up and to the left starts at -1 in the first row and column, where At would read
    // a wrong pixel or outside the vector. Neither lookup goes past the right or bottom edge, so
    // those need no test.
    auto inSilhouette = [&](int x, int y) {
        if (x < 0 || y < 0)
            return false;
        const std::uint32_t pixel = glyph.At(x, y);
        return pixel != transparent && Luminance(pixel) < lightest;
    };
    Picture embossed{glyph.Width, glyph.Height, {}};
    for (int y = 0; y < glyph.Height; ++y)
        for (int x = 0; x < glyph.Width; ++x) {
            // The silhouette itself is tested first, so shadow wins where the two forms overlap.
            // In the stop glyph the pixel at x 10, y 8 has luminance 200 and is just outside the
            // silhouette, but its neighbour at 9, 7 has 153 and is inside, so the pixel takes the
            // highlight.
            std::uint32_t pixel = 0;
            if (inSilhouette(x, y))
                pixel = Opaque | shadow;
            else if (inSilhouette(x - 1, y - 1))
                pixel = Opaque | highlight;
            embossed.Pixels.push_back(pixel);
        }
    return embossed;
}

} // namespace morvel
