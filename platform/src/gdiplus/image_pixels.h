// The pixels of a GDI+ image: a premultiplied ARGB32 Cairo surface.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "win/gdiplus.h"

namespace qv::gdiplus {

// Sole owner of one Cairo reference. Copying is deleted because two copies would destroy the
// surface twice; images share it through a shared_ptr instead.
struct ImagePixels {
    explicit ImagePixels(cairo_surface_t* s) : surface(s) {}
    ~ImagePixels() { cairo_surface_destroy(surface); }
    ImagePixels(const ImagePixels&) = delete;
    ImagePixels& operator=(const ImagePixels&) = delete;

    int Width() const { return cairo_image_surface_get_width(surface); }
    int Height() const { return cairo_image_surface_get_height(surface); }
    // The stride is in bytes, so the offset is added before the cast to pixels. The row is not
    // range-checked here.
    std::uint32_t* Row(int y) const {
        return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                static_cast<std::size_t>(y) * cairo_image_surface_get_stride(surface));
    }

    cairo_surface_t* surface;
};

}  // namespace qv::gdiplus
