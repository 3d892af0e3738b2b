// Window surfaces, their DCs, and pictures of windows over the desktop.
#include "win/detail/window_picture.h"

#include <algorithm>

#include "device_context.h"
#include "png_encode.h"

namespace qv::detail {

// Keeps a window's pixels in a shared bitmap, hands out DCs that draw on it, and flattens a tree
// of window layers into one PNG. A DC shares the bitmap itself, so it stays usable after the
// surface object is gone or a resize has replaced it. For a picture, ComposeWindowPicture paints
// the desktop colour, calls Render for the window, which calls itself for the children, and
// encodes the result. Clip and alpha are applied by whoever lays a rendered layer down, while the
// colour key is applied inside Render.
class WindowSurface {
public:
    explicit WindowSurface(std::shared_ptr<gdi::Bitmap> b) : bitmap(std::move(b)) {}
    std::shared_ptr<gdi::Bitmap> bitmap;
};

}  // namespace qv::detail

namespace qv::detail {
namespace {

void Fill(gdi::Bitmap& b, COLORREF fill) {
    gdi::Access write(b, true);
    std::uint32_t p = gdi::ToPixel(fill);
    for (int y = 0; y < b.Height(); ++y) std::fill_n(b.Row(y), b.Width(), p);
}

// The window and its children on an ARGB surface of the window's size, with
// its colour key applied; the caller lays it down with its alpha and region.
cairo_surface_t* Render(const PictureLayer& layer) {
    int w = layer.rect.right - layer.rect.left, h = layer.rect.bottom - layer.rect.top;
    cairo_surface_t* opaque = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(opaque);
    // A layer that has no surface yet is shown as plain white.
    if (layer.surface) {
        gdi::Access read(*layer.surface->bitmap, false);
        cairo_set_source_surface(cr, layer.surface->bitmap->Surface(), 0, 0);
        cairo_paint(cr);
    } else {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    // Children are painted in list order, so a later one covers an earlier one. Those with no
    // width or height are skipped before a surface is made for them.
    for (const PictureLayer& child : layer.children) {
        if (child.rect.right <= child.rect.left || child.rect.bottom <= child.rect.top) continue;
        cairo_surface_t* rendered = Render(child);
        cairo_save(cr);
        cairo_translate(cr, child.rect.left, child.rect.top);
        // The region is set after the translation, so it counts from the child's own corner: a
        // child at (10, 20) with region (0, 0, 50, 30) shows from (10, 20) to (60, 50) in its
        // parent.
        if (child.region) {
            const RECT& r = *child.region;
            cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
            cairo_clip(cr);
        }
        cairo_set_source_surface(cr, rendered, 0, 0);
        cairo_paint_with_alpha(cr, child.alpha / 255.0);
        cairo_restore(cr);
        cairo_surface_destroy(rendered);
    }
    cairo_destroy(cr);
    // Cairo may hold back drawing, so it must be flushed before the pixels are read straight from
    // memory.
    cairo_surface_flush(opaque);

    cairo_surface_t* keyed = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(keyed);
    // All ones stands for no key. Pixels are masked with kColourMask before the comparison, so
    // none can equal it as long as the mask drops at least one bit.
    const std::uint32_t key = layer.colourKey ? gdi::ToPixel(*layer.colourKey) : 0xFFFFFFFFu;
    for (int y = 0; y < h; ++y) {
        auto* from = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(opaque) +
                                                            y * cairo_image_surface_get_stride(opaque));
        auto* to = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(keyed) +
                                                    y * cairo_image_surface_get_stride(keyed));
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = from[x] & gdi::kColourMask;
            // ARGB32 is premultiplied, so a keyed pixel must be zero in its colour as well as its
            // alpha. The test runs after the children are painted, so their pixels in the key
            // colour become holes too.
            to[x] = p == key ? 0 : (0xFF000000u | p);
        }
    }
    // Tells Cairo that the pixels were changed behind its back, before the surface is used as a
    // source.
    cairo_surface_mark_dirty(keyed);
    cairo_surface_destroy(opaque);
    return keyed;
}

}  // namespace

// Null when the bitmap cannot be made; callers pass that on.
std::shared_ptr<WindowSurface> MakeWindowSurface(int width, int height, COLORREF fill) {
    auto bitmap = gdi::Bitmap::Make(width, height, false);
    if (!bitmap) return nullptr;
    Fill(*bitmap, fill);
    return std::make_shared<WindowSurface>(std::move(bitmap));
}

// Gives back the same surface when the size already fits, so what was drawn stays. Otherwise the
// old surface is left as it is and a new one gets the shared top left part: going from 100 x 50 to
// 80 x 60 copies 80 x 50 pixels and leaves the lowest 10 rows in the fill colour.
std::shared_ptr<WindowSurface> ResizeWindowSurface(const std::shared_ptr<WindowSurface>& surface, int width,
                                                   int height, COLORREF fill) {
    if (surface && surface->bitmap->Width() == width && surface->bitmap->Height() == height) return surface;
    auto resized = MakeWindowSurface(width, height, fill);
    if (!resized || !surface) return resized;
    gdi::Bitmap& from = *surface->bitmap;
    gdi::Bitmap& to = *resized->bitmap;
    gdi::Access read(from, false);
    gdi::Access write(to, true);
    int w = std::min(from.Width(), width), h = std::min(from.Height(), height);
    for (int y = 0; y < h; ++y) std::copy_n(from.Row(y), w, to.Row(y));
    return resized;
}

SIZE WindowSurfaceSize(const WindowSurface& surface) { return SIZE{surface.bitmap->Width(), surface.bitmap->Height()}; }

COLORREF WindowSurfacePixel(const WindowSurface& surface, int x, int y) {
    gdi::Bitmap& b = *surface.bitmap;
    if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return CLR_INVALID;
    gdi::Access read(b, false);
    return gdi::ToColorRef(b.Row(y)[x]);
}

HDC CreateWindowSurfaceDC(const std::shared_ptr<WindowSurface>& surface, POINT origin, const RECT* clip) {
    if (!surface) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto dc = std::make_shared<gdi::DeviceContext>(false);
    dc->bitmap = surface->bitmap;
    // Counts this DC among those that hold the bitmap, since it is put in directly and not through
    // SelectObject.
    ++dc->bitmap->selections;
    dc->origin = origin;
    if (clip) dc->clip = *clip;
    return gdi::InsertDc(std::move(dc));
}

HDC CreateScreenDC() {
    // Drawing on the screen itself is not kept; the DC serves measures and
    // compatible bitmaps.
    auto screen = MakeWindowSurface(1, 1, RGB(0, 0, 0));
    // The surface object ends with this call, but the DC's share keeps its bitmap alive. If none
    // could be made, the null is refused with ERROR_INVALID_PARAMETER.
    return CreateWindowSurfaceDC(screen, POINT{0, 0}, nullptr);
}

// Only the size of the window's rectangle matters here, not its place on the desktop. A 200 x 100
// window with margin 10 gives a 220 x 120 picture; a negative margin counts as 0.
bool ComposeWindowPicture(const PictureLayer& window, const PictureOptions& options, std::vector<std::uint8_t>& png) {
    int w = window.rect.right - window.rect.left, h = window.rect.bottom - window.rect.top;
    int margin = std::max(0, options.margin);
    if (w <= 0 || h <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w + 2 * margin, h + 2 * margin);
    cairo_t* cr = cairo_create(picture);
    cairo_set_source_rgb(cr, GetRValue(options.desktop) / 255.0, GetGValue(options.desktop) / 255.0,
                         GetBValue(options.desktop) / 255.0);
    cairo_paint(cr);
    cairo_surface_t* rendered = Render(window);
    // Moves past the margin first, so that the region and the rendered layer both count from the
    // window's corner.
    cairo_translate(cr, margin, margin);
    if (window.region) {
        const RECT& r = *window.region;
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_clip(cr);
    }
    cairo_set_source_surface(cr, rendered, 0, 0);
    cairo_paint_with_alpha(cr, window.alpha / 255.0);
    cairo_destroy(cr);
    cairo_surface_destroy(rendered);
    bool ok = gdi::EncodePng(picture, png);
    cairo_surface_destroy(picture);
    return ok;
}

// No file is written unless the picture was composed and encoded.
bool SaveWindowPicture(const PictureLayer& window, const PictureOptions& options, const std::u16string& path) {
    std::vector<std::uint8_t> png;
    return ComposeWindowPicture(window, options, png) && gdi::WritePngFile(png, path);
}

}  // namespace qv::detail
