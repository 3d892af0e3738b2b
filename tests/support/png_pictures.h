// PNG bytes of simple test pictures, and pixels read back from PNG bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win/gdi.h"

namespace qv::test {

struct FilledRect {
    RECT rect;
    COLORREF colour;
};

// A 32-bit picture as large as the rectangles reach from (0, 0), each filled
// in turn (later ones on top; what none covers is black), encoded as PNG.
// Empty when nothing could be drawn or encoded.
std::vector<std::uint8_t> PngOfFills(const std::vector<FilledRect>& fills);

// The pixel of PNG bytes at (x, y), read through GDI+ (which the caller has
// started); CLR_INVALID when the bytes are no picture or the point is off it.
COLORREF PngPixel(const std::vector<std::uint8_t>& png, int x, int y);

struct PngLook {
    int width = 0;
    int height = 0;
    std::size_t colours = 0;  // distinct colours, counted up to `colourLimit`
};

// The size and colour count of PNG bytes, read through GDI+ (which the caller
// has started); all zero when the bytes are no picture.
PngLook LookOfPng(const std::vector<std::uint8_t>& png, std::size_t colourLimit);

}  // namespace qv::test
