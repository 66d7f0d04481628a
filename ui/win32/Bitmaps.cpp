#include "ui/win32/Bitmaps.h"

namespace morvel {

HBITMAP ToBitmap(const Picture& picture)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.Width;
    info.bmiHeader.biHeight = -picture.Height; // top row first, as the picture stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (std::size_t i = 0; i < picture.Pixels.size(); ++i)
        // The pictures are either opaque or fully transparent, so premultiplying is keeping or clearing.
        pixels[i] = (picture.Pixels[i] >> 24) == 0 ? 0 : picture.Pixels[i];
    return bitmap;
}

HICON ToIcon(const Picture& picture)
{
    HBITMAP colour = ToBitmap(picture);
    // The mask is ignored for a 32-bit colour bitmap with alpha, but CreateIconIndirect wants one.
    HBITMAP mask = CreateBitmap(picture.Width, picture.Height, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

} // namespace morvel
