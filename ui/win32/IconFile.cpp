// Writes the application icon as a .ico file, for the program's ICON resource: Explorer shows that one,
// before the program ever runs. Built for and run on the build machine, so it uses no Windows headers.
//
//   icon_file OUTPUT.ico
#include "ui/Pictures.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One image: a 32-bit bitmap with alpha, rows bottom first, then the one-bit mask (1 is transparent),
// which Windows wants even when the alpha says the same.
std::string IconFile(const morvel::Picture& picture)
{
    const auto width = static_cast<std::uint32_t>(picture.Width);
    const auto height = static_cast<std::uint32_t>(picture.Height);
    const std::uint32_t maskRowBytes = (width + 31) / 32 * 4;
    const std::uint32_t imageBytes = 40 + width * height * 4 + maskRowBytes * height;

    std::string out;
    PutLittleEndian(out, 0, 2); // the directory: reserved, type 1 (icon), one image
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, width, 1); // its entry: size, no palette, one plane, 32 bits a pixel
    PutLittleEndian(out, height, 1);
    PutLittleEndian(out, 0, 2);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, 32, 2);
    PutLittleEndian(out, imageBytes, 4);
    PutLittleEndian(out, 6 + 16, 4);

    PutLittleEndian(out, 40, 4); // BITMAPINFOHEADER; the height counts the mask as well
    PutLittleEndian(out, width, 4);
    PutLittleEndian(out, height * 2, 4);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, 32, 2);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, imageBytes - 40, 4);
    PutLittleEndian(out, 0, 16);

    for (int y = picture.Height - 1; y >= 0; --y)
        for (int x = 0; x < picture.Width; ++x) {
            const std::uint32_t pixel = picture.At(x, y);
            PutLittleEndian(out, (pixel >> 24) == 0 ? 0 : pixel, 4); // 0xAARRGGBB is B, G, R, A in memory
        }
    for (int y = picture.Height - 1; y >= 0; --y) {
        std::string row(maskRowBytes, '\0');
        for (int x = 0; x < picture.Width; ++x)
            if ((picture.At(x, y) >> 24) == 0)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        out += row;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: icon_file OUTPUT.ico\n");
        return 2;
    }
    const std::string icon = IconFile(morvel::ApplicationIconPixels());
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(icon.data(), static_cast<std::streamsize>(icon.size()));
    if (!out) {
        std::fprintf(stderr, "icon_file: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
