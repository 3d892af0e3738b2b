/*
 * Keeps a zeroed block of 32-bit pixels and lends it to Cairo through a surface made on the first
 * call to Surface(). The surface only borrows the memory, so the destructor finishes it before
 * freeing the pixels. Code that touches rows directly calls BeforeRawAccess first and
 * AfterRawWrite after writing; both do nothing while no surface exists.
 */
#include "pixel_surface.h"

#include <cstdlib>

namespace qv::gdi {

PixelSurface::PixelSurface(int width, int height, cairo_format_t format) : format_(format) {
    if (width <= 0 || height <= 0) return;
    pixels_ = static_cast<std::uint32_t*>(
        std::calloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), sizeof(std::uint32_t)));
    // The size is set only once the memory is there, so a failed surface stays 0 by 0.
    if (!pixels_) return;
    width_ = width;
    height_ = height;
}

PixelSurface::~PixelSurface() {
    if (cairo_surface_t* surface = surface_.load(std::memory_order_acquire)) {
        // Whoever still holds a reference must not reach the pixels freed below.
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
    }
    std::free(pixels_);
}

cairo_surface_t* PixelSurface::Surface() const {
    std::call_once(made_, [this] {
        // 32-bit pixels need no row padding: the stride is the width in bytes.
        surface_.store(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels_), format_, width_,
                                                           height_, width_ * 4),
                       std::memory_order_release);
    });
    // Relaxed is enough, since call_once already orders the store before this load.
    return surface_.load(std::memory_order_relaxed);
}

void PixelSurface::BeforeRawAccess() const {
    if (cairo_surface_t* surface = surface_.load(std::memory_order_acquire)) cairo_surface_flush(surface);
}

void PixelSurface::AfterRawWrite() const {
    cairo_surface_t* surface = surface_.load(std::memory_order_acquire);
    if (!surface) return;
    cairo_surface_flush(surface);
    cairo_surface_mark_dirty(surface);
}

}  // namespace qv::gdi
