#pragma once

#include "ui/Pictures.h"

#include <windows.h>

namespace morvel {

// A picture as a 32-bit top-down DIB with premultiplied alpha, for AlphaBlend. The caller owns it.
HBITMAP ToBitmap(const Picture& picture);

// A picture as an icon, its transparent pixels masked out. The caller owns it.
HICON ToIcon(const Picture& picture);

} // namespace morvel
