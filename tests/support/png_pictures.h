// PNG bytes of simple test pictures.
#pragma once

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

}  // namespace qv::test
