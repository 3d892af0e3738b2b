// Reading packed DIBs: bitmap resources and the DIB images of icons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win/gdi.h"

namespace qv::gdi {

struct DibImage {
    int width = 0;
    int height = 0;  // of the colour image (half the header's for an icon)
    int bitCount = 0;
    bool topDown = false;
    std::vector<RGBQUAD> palette;
    const std::uint8_t* colourRows = nullptr;
    // Icons only: the 1-bit AND mask after the colour rows.
    const std::uint8_t* maskRows = nullptr;

    // 0x00RRGGBB of a pixel, rows counted from the top.
    std::uint32_t Colour(int x, int y) const;
    // The whole row `y` as 0x00RRGGBB into `out` (width pixels): bitmaps are
    // decoded this way because a pixel at a time costs the tray its start-up.
    void ColourRow(int y, std::uint32_t* out) const;
    // The fourth byte of a 32-bit pixel.
    std::uint8_t Alpha(int x, int y) const;
    // A set AND-mask bit: transparent.
    bool Masked(int x, int y) const;
};

// Checks every size against `size`; false for anything short or malformed
// (BI_RGB, 1/4/8/24/32 bits, up to 16384 pixels a side). `icon`: the header's
// height counts the colour and the mask image.
bool ParseDib(const void* dib, std::size_t size, bool icon, DibImage& image);

}  // namespace qv::gdi
