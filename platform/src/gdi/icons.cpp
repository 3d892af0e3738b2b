// Icons: premultiplied ARGB images kept in the GDI object table. An icon keeps
// its pixels in memory of its own: loading one for the notification area, which
// needs only its pixels, loads no drawing library.
#include <cairo.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "device_context.h"
#include "dib_reader.h"
#include "pixel_surface.h"
#include "png_encode.h"

namespace qv::gdi {
namespace {

// Shares the handle table with GDI objects, but is recognised by its class, since its type of 0
// names no kind.
class Icon : public Object {
public:
    Icon(int width, int height) : pixels(width, height, CAIRO_FORMAT_ARGB32) {}
    // Not a GDI object kind: DeleteObject and SelectObject refuse icons.
    DWORD Type() const override { return 0; }
    int Width() const { return pixels.Width(); }
    int Height() const { return pixels.Height(); }
    PixelSurface pixels;
};

// A blank icon, or null when its memory cannot be had.
std::shared_ptr<Icon> MakeIcon(int width, int height) {
    auto icon = std::make_shared<Icon>(width, height);
    return icon->pixels.Valid() ? icon : nullptr;
}

std::shared_ptr<Icon> LookupIcon(HICON icon) {
    auto found = std::dynamic_pointer_cast<Icon>(Lookup(reinterpret_cast<HGDIOBJ>(icon)));
    if (!found) SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

// Reads a little-endian word byte by byte, so p needs no alignment: 0x20, 0x01 gives 0x0120.
WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// Makes a monochrome (mask) or colour bitmap from the icon's alpha.
HBITMAP IconPlane(const Icon& icon, bool mask) {
    auto bitmap = Bitmap::Make(icon.Width(), icon.Height(), mask);
    if (!bitmap) return nullptr;
    icon.pixels.BeforeRawAccess();
    {
        // The block ends the access, and so publishes the pixels, before the bitmap is moved into
        // the table where others can find it.
        Access write(*bitmap, true);
        for (int y = 0; y < icon.Height(); ++y) {
            const std::uint32_t* from = icon.pixels.Row(y);
            std::uint32_t* to = bitmap->Row(y);
            for (int x = 0; x < icon.Width(); ++x) {
                // Alpha is reduced to one bit: 127 counts as clear, 128 as opaque. Clear pixels
                // are white in the mask and black in the colour plane, so that combining the mask
                // by AND and the colours by XOR leaves the background there untouched.
                bool clear = (from[x] >> 24) < 128;
                to[x] = mask ? (clear ? kWhite : kBlack) : (clear ? kBlack : (from[x] & kColourMask));
            }
        }
    }
    return AsHandle<HBITMAP>(Insert(std::move(bitmap)));
}

// A DIB icon image as premultiplied ARGB: a 32-bit image's own alpha when
// any pixel has one, else the AND mask.
std::shared_ptr<Icon> DecodeIconDib(const BYTE* bits, std::size_t size) {
    DibImage dib;
    if (!ParseDib(bits, size, true, dib)) return nullptr;
    bool ownAlpha = false;
    // The loop is skipped for other depths and stops at the first non-zero alpha. A 32-bit image
    // whose alpha bytes are all zero would otherwise come out fully invisible; it falls back to
    // the mask.
    for (int y = 0; dib.bitCount == 32 && y < dib.height && !ownAlpha; ++y)
        for (int x = 0; x < dib.width && !ownAlpha; ++x) ownAlpha = dib.Alpha(x, y) != 0;
    auto icon = MakeIcon(dib.width, dib.height);
    if (!icon) return nullptr;
    for (int y = 0; y < dib.height; ++y) {
        std::uint32_t* row = icon->pixels.Row(y);
        for (int x = 0; x < dib.width; ++x) {
            const std::uint32_t alpha = ownAlpha ? dib.Alpha(x, y) : (dib.Masked(x, y) ? 0 : 255);
            const std::uint32_t c = dib.Colour(x, y);
            // Premultiplies with truncation, so no channel exceeds its alpha. Colour 0xFF8040 at
            // alpha 128 gives 0x80, 0x40 and 0x20, stored as 0x80804020.
            auto channel = [&](int shift) { return (((c >> shift) & 0xFF) * alpha / 255) << shift; };
            row[x] = (alpha << 24) | channel(16) | channel(8) | channel(0);
        }
    }
    return icon;
}

// A PNG icon image; Cairo decodes it.
std::shared_ptr<Icon> DecodeIconPng(const BYTE* bits, std::size_t size) {
    cairo_surface_t* image = DecodePng(bits, size);
    if (!image) return nullptr;
    auto icon = MakeIcon(cairo_image_surface_get_width(image), cairo_image_surface_get_height(image));
    if (icon) {
        // Cairo must finish pending drawing before its memory is read directly.
        cairo_surface_flush(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        // Copied row by row because the decoded surface's stride need not match the icon's.
        for (int y = 0; y < icon->Height(); ++y)
            std::memcpy(icon->pixels.Row(y), data + static_cast<std::size_t>(y) * stride, icon->Width() * 4u);
    }
    // The decoded surface is owned here and is released even when no icon could be made.
    cairo_surface_destroy(image);
    return icon;
}

// The image at width x height (its own size for 0).
std::shared_ptr<Icon> Scaled(std::shared_ptr<Icon> image, int width, int height) {
    const int w = image->Width(), h = image->Height();
    if (width <= 0) width = w;
    if (height <= 0) height = h;
    // Returning the image itself avoids a Cairo call when the size already fits.
    if (width == w && height == h) return image;
    auto scaled = MakeIcon(width, height);
    if (!scaled) return nullptr;
    cairo_t* cr = cairo_create(scaled->pixels.Surface());
    // The scale must be set before the source, because Cairo fixes a source to the coordinates in
    // force when it is set. From 16 to 32 pixels the factor is 2, and the paint covers the whole
    // target.
    cairo_scale(cr, static_cast<double>(width) / w, static_cast<double>(height) / h);
    cairo_set_source_surface(cr, image->pixels.Surface(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    // Cairo contexts remember their first error and ignore later calls, so one check covers every
    // step since cairo_create.
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    return drawn ? scaled : nullptr;
}

}  // namespace
}  // namespace qv::gdi

using namespace qv::gdi;

// The data itself decides the decoder. A width or height of 0 or less keeps the image's own, and
// any failure, including lack of memory, is reported as invalid data.
HICON CreateIconFromResourceEx(BYTE* bits, DWORD size, BOOL, DWORD, int width, int height, UINT) {
    auto image = IsPng(bits, size) ? DecodeIconPng(bits, size) : DecodeIconDib(bits, size);
    if (image) image = Scaled(std::move(image), width, height);
    if (!image) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return reinterpret_cast<HICON>(Insert(std::move(image)));
}

int LookupIconIdFromDirectoryEx(BYTE* directory, BOOL, int width, int height, UINT) {
    // A directory is a 6-byte header with the entry count at offset 4, then 14-byte entries that
    // end in the image's resource id at offset 12.
    constexpr std::size_t kHeader = 6, kEntry = 14;
    if (!directory || Word(directory) != 0 || (Word(directory + 2) != 1 && Word(directory + 2) != 2)) return 0;
    int count = Word(directory + 4);
    int best = 0;
    long long bestScore = LLONG_MAX;
    for (int i = 0; i < count; ++i) {
        const BYTE* e = directory + kHeader + kEntry * static_cast<std::size_t>(i);
        // A side is stored in one byte, where 0 stands for 256.
        int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        // Nearest size; the largest when no size is asked for.
        long long score = (width || height) ? std::llabs(w - width) + std::llabs(h - height) : -static_cast<long long>(w) * h;
        // The lowest score wins and the first entry wins a tie: for 32 x 32, entries of 16 and 48
        // both score 32. Without a requested size the score is the negated area, so 256 x 256 at
        // -65536 beats 16 x 16 at -256.
        if (score < bestScore) {
            bestScore = score;
            best = Word(e + 12);
        }
    }
    return best;
}

BOOL DestroyIcon(HICON icon) {
    // Remove accepts any non-stock object, so this check keeps a bitmap or brush handle from being
    // destroyed as an icon.
    if (!LookupIcon(icon)) return FALSE;
    return Remove(reinterpret_cast<HGDIOBJ>(icon)) ? TRUE : FALSE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT flags) {
    auto context = LookupDc(dc);
    auto found = LookupIcon(icon);
    if (!context || !found || !context->bitmap) return FALSE;
    if (width <= 0) width = found->Width();
    if (height <= 0) height = found->Height();
    Access write(*context->bitmap, true);
    cairo_t* cr = cairo_create(context->bitmap->Surface());
    // Clipping comes before the translation because the clip is in device pixels, which the origin
    // must not shift.
    if (context->clip) {
        const RECT& c = *context->clip;
        cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
        cairo_clip(cr);
    }
    // From here on coordinates are icon pixels. With x 10, origin 5 and a 16-pixel icon drawn 32
    // wide, icon column 8 lands on device column 15 + 8 * 2 = 31.
    cairo_translate(cr, x + context->origin.x, y + context->origin.y);
    cairo_scale(cr, static_cast<double>(width) / found->Width(), static_cast<double>(height) / found->Height());
    cairo_set_source_surface(cr, found->pixels.Surface(), 0, 0);
    // Scaled edges take the edge pixels, not transparency from outside.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    if ((flags & DI_NORMAL) == DI_MASK) cairo_set_source_rgb(cr, 0, 0, 0);
    // The rectangle bounds the drawing; with the padded source, a plain paint would smear the edge
    // pixels over the whole clip.
    cairo_rectangle(cr, 0, 0, found->Width(), found->Height());
    cairo_fill(cr);
    cairo_destroy(cr);
    return TRUE;
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    auto found = LookupIcon(icon);
    if (!found || !info) return FALSE;
    *info = ICONINFO{};
    info->xHotspot = static_cast<DWORD>(found->Width() / 2);
    info->yHotspot = static_cast<DWORD>(found->Height() / 2);
    // Both planes are new bitmaps that the caller owns and must delete.
    info->hbmMask = IconPlane(*found, true);
    info->hbmColor = IconPlane(*found, false);
    return TRUE;
}

bool qv::IconSize(HICON icon, SIZE* size) {
    auto found = LookupIcon(icon);
    if (!found || !size) return false;
    *size = SIZE{found->Width(), found->Height()};
    return true;
}
