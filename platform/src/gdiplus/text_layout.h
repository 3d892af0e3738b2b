// Lays text out in lines the way GDI+ does: hot-key prefixes, wrapping at
// words, line limits, trimming and alignment in a box or around a point.
#pragma once

#include <string>
#include <vector>

#include "text_engine.h"

namespace qv::gdiplus {

struct LayoutLine {
    std::u16string text;
    double x = 0;
    double y = 0;
    double width = 0;
    int underline = -1;  // hot-key unit within the line
};

struct TextLayout {
    std::vector<LayoutLine> lines;
    Gdiplus::RectF bounds;
    int codepointsFitted = 0;
    int linesFilled = 0;
};

// `box` width or height 0: unlimited in that direction, aligned on box.X/Y.
// The caller holds EngineLock().
TextLayout LayOut(TextMetrics& metrics, const FontSpec& font, std::u16string_view text, const Gdiplus::RectF& box,
                  const Gdiplus::StringFormat& format);

}  // namespace qv::gdiplus
