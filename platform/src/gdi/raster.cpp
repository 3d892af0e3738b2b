// Bit-block transfers with raster operations, and single pixels.
#include <vector>

#include "device_context.h"

using namespace qv::gdi;

namespace {

// Names the operations whose result ignores the source; for these Blit never looks up the source
// DC, so it may be null.
bool UsesSource(DWORD rop) {
    return rop != BLACKNESS && rop != WHITENESS && rop != DSTINVERT && rop != PATCOPY;
}

// Must list the same operations as Apply, whose default leaves the destination unchanged; Blit
// refuses a code not listed here.
bool KnownRop(DWORD rop) {
    switch (rop) {
    case SRCCOPY: case SRCPAINT: case SRCAND: case SRCINVERT: case SRCERASE: case NOTSRCCOPY:
    case NOTSRCERASE: case MERGEPAINT: case PATCOPY: case DSTINVERT: case BLACKNESS: case WHITENESS:
        return true;
    default:
        return false;
    }
}

// Combines source s, destination d and pattern p bit by bit: SRCERASE with s = 0xF0 and d = 0x30
// gives 0xC0.
std::uint32_t Apply(DWORD rop, std::uint32_t s, std::uint32_t d, std::uint32_t p) {
    std::uint32_t r = 0;
    switch (rop) {
    // A plain copy returns early and so takes the source's bits outside the colour mask too.
    case SRCCOPY: return s;
    case SRCPAINT: r = s | d; break;
    case SRCAND: r = s & d; break;
    case SRCINVERT: r = s ^ d; break;
    case SRCERASE: r = s & ~d; break;
    case NOTSRCCOPY: r = ~s; break;
    case NOTSRCERASE: r = ~(s | d); break;
    case MERGEPAINT: r = ~s | d; break;
    case PATCOPY: r = p; break;
    case DSTINVERT: r = ~d; break;
    case BLACKNESS: r = 0; break;
    case WHITENESS: r = kWhite; break;
    default: r = d; break;
    }
    // For the other operations only the colour bits change; the rest of the destination pixel is
    // kept.
    return (r & kColourMask) | (d & ~kColourMask);
}

// A source pixel as the destination sees it (monochrome <-> colour rules).
std::uint32_t Convert(std::uint32_t s, const DeviceContext& source, const DeviceContext& dest) {
    bool sourceMono = source.bitmap->Monochrome();
    bool destMono = dest.bitmap->Monochrome();
    // From monochrome to colour, black becomes the destination's text colour and anything else its
    // background colour.
    if (sourceMono && !destMono) return (s & kColourMask) == kBlack ? ToPixel(dest.textColour) : ToPixel(dest.bkColour);
    // From colour to monochrome, only pixels that match the source DC's background colour turn
    // white.
    if (!sourceMono && destMono) return (s & kColourMask) == ToPixel(source.bkColour) ? kWhite : kBlack;
    return s;
}

struct Transfer {
    int x, y, width, height;
    int sourceX, sourceY, sourceWidth, sourceHeight;
};

// `transparentKey` >= 0: skip source pixels of that colour (TransparentBlt).
BOOL Blit(HDC destDc, HDC sourceDc, const Transfer& t, DWORD rop, long long transparentKey) {
    // Works in two passes: the source pixels are gathered, scaled and converted into a buffer,
    // then combined with the destination. Source pixels outside their bitmap or equal to the key
    // leave the destination untouched.
    auto dest = LookupDc(destDc);
    if (!dest || !KnownRop(rop)) {
        if (dest) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<DeviceContext> source;
    if (UsesSource(rop)) {
        source = LookupDc(sourceDc);
        if (!source) return FALSE;
        if (t.sourceWidth <= 0 || t.sourceHeight <= 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    if (!dest->bitmap) return FALSE;
    auto area = dest->DeviceRect(t.x, t.y, t.width, t.height);
    // Nothing visible to draw counts as success.
    if (!area) return TRUE;

    int w = area->right - area->left;
    int h = area->bottom - area->top;
    // Source pixels are read first, so a transfer within one bitmap is sound.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0);
    // Without a source each pixel takes part from the start. With one, a pixel joins only when the
    // loop below finds a value for it.
    std::vector<bool> present(pixels.size(), source == nullptr);
    if (source) {
        Bitmap& sb = *source->bitmap;
        Access read(sb, false);
        for (int row = 0; row < h; ++row) {
            // Counted from the requested top, not the clipped one, so clipping does not shift the
            // picture: with t.y = -5, origin 0 and area->top = 0, the first row has ly = 5.
            int ly = area->top + row - dest->origin.y - t.y;
            // Picks the nearest source row by integer division, in 64 bits so the product does not
            // overflow. Stretching 10 rows to 20, ly = 7 reads row 3; with equal heights it is ly
            // itself.
            int sy = source->origin.y + t.sourceY + static_cast<int>(static_cast<long long>(ly) * t.sourceHeight / t.height);
            if (sy < 0 || sy >= sb.Height()) continue;
            const std::uint32_t* srcRow = sb.Row(sy);
            for (int col = 0; col < w; ++col) {
                int lx = area->left + col - dest->origin.x - t.x;
                int sx = source->origin.x + t.sourceX + static_cast<int>(static_cast<long long>(lx) * t.sourceWidth / t.width);
                if (sx < 0 || sx >= sb.Width()) continue;
                std::uint32_t s = srcRow[sx];
                // The key is compared with the raw source pixel, before any monochrome conversion.
                if (transparentKey >= 0 && (s & kColourMask) == static_cast<std::uint32_t>(transparentKey)) continue;
                pixels[static_cast<std::size_t>(row) * w + col] = Convert(s, *source, *dest);
                present[static_cast<std::size_t>(row) * w + col] = true;
            }
        }
    }
    // With no brush, or a null one, the pattern is white.
    std::uint32_t pattern = dest->brush && !dest->brush->null ? ToPixel(dest->brush->colour) : kWhite;
    Bitmap& db = *dest->bitmap;
    pattern = db.Representable(pattern);
    // The read access ended with the block above; source and destination may be the same bitmap.
    Access write(db, true);
    for (int row = 0; row < h; ++row) {
        std::uint32_t* dstRow = db.Row(area->top + row);
        for (int col = 0; col < w; ++col) {
            std::size_t i = static_cast<std::size_t>(row) * w + col;
            if (!present[i]) continue;
            std::uint32_t& d = dstRow[area->left + col];
            std::uint32_t r = Apply(rop, pixels[i], d, pattern);
            // A raster operation or conversion can give a colour that a monochrome bitmap cannot
            // hold, so the result is fitted again.
            d = db.Monochrome() ? db.Representable(r) : r;
        }
    }
    return TRUE;
}

}  // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
    // Equal source and destination sizes mean no scaling, and -1 means no transparent colour.
    return Blit(dest, source, Transfer{x, y, width, height, sourceX, sourceY, width, height}, rop, -1);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop) {
    return Blit(dest, source, Transfer{x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight}, rop, -1);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                    int sourceWidth, int sourceHeight, UINT transparent) {
    if (!source) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The key is converted to pixel layout, since Blit compares it with stored pixels.
    return Blit(dest, source, Transfer{x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight}, SRCCOPY,
                ToPixel(transparent));
}

// A point for which DeviceRect yields no area gives CLR_INVALID, the same answer as for an unknown
// DC.
COLORREF GetPixel(HDC dc, int x, int y) {
    auto context = LookupDc(dc);
    if (!context) return CLR_INVALID;
    auto area = context->DeviceRect(x, y, 1, 1);
    if (!area) return CLR_INVALID;
    Access read(*context->bitmap, false);
    return ToColorRef(context->bitmap->Row(area->top)[area->left]);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    auto context = LookupDc(dc);
    if (!context) return CLR_INVALID;
    auto area = context->DeviceRect(x, y, 1, 1);
    if (!area) return CLR_INVALID;
    Bitmap& b = *context->bitmap;
    Access write(b, true);
    std::uint32_t p = b.Representable(ToPixel(colour));
    b.Row(area->top)[area->left] = p;
    // Returns the colour actually stored, which can differ from the one asked for when the bitmap
    // cannot hold it.
    return ToColorRef(p);
}
