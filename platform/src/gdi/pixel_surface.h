// Rows of 32-bit pixels in memory of their own, in the layout of a Cairo image
// surface without padding, and the surface over them made on the first call
// that draws. Making, filling and reading pixels need no drawing library.
#pragma once

#include <cairo.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qv::gdi {

class PixelSurface {
public:
    // All pixels zero; check Valid() (the memory may not be had).
    PixelSurface(int width, int height, cairo_format_t format);
    ~PixelSurface();
    PixelSurface(const PixelSurface&) = delete;
    PixelSurface& operator=(const PixelSurface&) = delete;

    bool Valid() const { return pixels_ != nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    std::uint32_t* Row(int y) const { return pixels_ + static_cast<std::size_t>(y) * width_; }

    // The Cairo surface over the pixels, made on first use (from any thread).
    cairo_surface_t* Surface() const;
    // Drawing on the surface is finished before the pixels are read...
    void BeforeRawAccess() const;
    // ...and the surface learns of raw writes before it is drawn from again.
    void AfterRawWrite() const;

private:
    std::uint32_t* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    cairo_format_t format_;
    mutable std::once_flag made_;
    // Set once, inside made_; read without it by the raw accesses.
    mutable std::atomic<cairo_surface_t*> surface_{nullptr};
};

}  // namespace qv::gdi
