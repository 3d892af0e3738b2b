#include "pixel_surface.h"

#include <cstdlib>

namespace qv::gdi {

PixelSurface::PixelSurface(int width, int height, cairo_format_t format) : format_(format) {
    if (width <= 0 || height <= 0) return;
    pixels_ = static_cast<std::uint32_t*>(
        std::calloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), sizeof(std::uint32_t)));
    if (!pixels_) return;
    width_ = width;
    height_ = height;
}

PixelSurface::~PixelSurface() {
    if (surface_) cairo_surface_destroy(surface_);
    std::free(pixels_);
}

cairo_surface_t* PixelSurface::Surface() const {
    std::call_once(made_, [this] {
        // 32-bit pixels need no row padding: the stride is the width in bytes.
        surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels_), format_, width_,
                                                       height_, width_ * 4);
    });
    return surface_;
}

void PixelSurface::BeforeRawAccess() const {
    if (surface_) cairo_surface_flush(surface_);
}

void PixelSurface::AfterRawWrite() const {
    if (!surface_) return;
    cairo_surface_flush(surface_);
    cairo_surface_mark_dirty(surface_);
}

}  // namespace qv::gdi
