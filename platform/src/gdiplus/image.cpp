// Images: PNG from streams, blank bitmaps, and copies to and from GDI bitmaps.
#include <algorithm>
#include <vector>

#include "../gdi/device_context.h"
#include "../gdi/png_encode.h"
#include "image_pixels.h"
#include "text_engine.h"

namespace {

using namespace Gdiplus;
using qv::gdiplus::ImagePixels;

// Everything from the stream's current position to its end.
bool ReadAll(IStream* stream, std::vector<std::uint8_t>& bytes) {
    // The loop ends on the first read that returns less than a full chunk, so a stream of exactly
    // 8192 bytes takes a second read that returns 0.
    std::uint8_t chunk[8192];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(chunk, sizeof(chunk), &got);
        if (FAILED(hr)) return false;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof(chunk)) return true;
        // The limit is tested after the append, so the buffer can pass 256 MiB by up to one chunk
        // before the read is refused.
        if (bytes.size() > (256u << 20)) return false;  // no image of the system is near this
    }
}

// Takes over the caller's reference. Cairo reports a failed creation through an error surface
// rather than null, so the status is tested, and the error surface is released here before null
// goes back.
std::shared_ptr<ImagePixels> Adopt(cairo_surface_t* surface) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_shared<ImagePixels>(surface);
}

// Packs a straight-alpha colour as Cairo's ARGB32 wants it, each channel scaled by alpha and
// rounded to nearest by the 127. With alpha 128, a channel of 200 becomes (25600 + 127) / 255 =
// 100.
std::uint32_t Premultiply(const Color& c) {
    unsigned a = c.GetA();
    auto channel = [a](unsigned v) { return (v * a + 127) / 255; };
    return (a << 24) | (channel(c.GetR()) << 16) | (channel(c.GetG()) << 8) | channel(c.GetB());
}

// Reverses Premultiply as far as 8 bits allow: 100 at alpha 128 gives (25500 + 64) / 128 = 199,
// not the 200 that went in. Low alphas lose more, and alpha 0 keeps no colour at all, so it
// returns early, which also avoids dividing by zero.
Color Unpremultiply(std::uint32_t p) {
    unsigned a = p >> 24;
    if (a == 0) return Color(0, 0, 0, 0);
    // A channel no larger than its alpha gives at most 255; the clamp matters for a pixel whose
    // channel exceeds its alpha, which would otherwise wrap in the cast to BYTE.
    auto channel = [a](unsigned v) { return static_cast<BYTE>(std::min(255u, (v * 255 + a / 2) / a)); };
    return Color(static_cast<BYTE>(a), channel((p >> 16) & 0xFF), channel((p >> 8) & 0xFF), channel(p & 0xFF));
}

}  // namespace

namespace Gdiplus {

Image::~Image() = default;

UINT Image::GetWidth() const { return pixels_ ? static_cast<UINT>(pixels_->Width()) : 0; }
UINT Image::GetHeight() const { return pixels_ ? static_cast<UINT>(pixels_->Height()) : 0; }

Image* Image::FromStream(IStream* stream, BOOL useEmbeddedColorManagement) {
    return new Bitmap(stream, useEmbeddedColorManagement);
}

// A constructor cannot return a Status, so each failure is left in status_ with pixels_ empty, and
// the other methods test pixels_ before they touch a pixel.
Bitmap::Bitmap(IStream* stream, BOOL) {
    if (!qv::gdiplus::Started()) {
        status_ = GdiplusNotInitialized;
        return;
    }
    std::vector<std::uint8_t> bytes;
    if (!stream || !ReadAll(stream, bytes)) {
        status_ = InvalidParameter;
        return;
    }
    if (!qv::gdi::IsPng(bytes.data(), bytes.size())) {
        status_ = UnknownImageFormat;
        return;
    }
    cairo_surface_t* decoded = qv::gdi::DecodePng(bytes.data(), bytes.size());
    if (!decoded) {
        status_ = InvalidParameter;
        return;
    }
    // The image now owns the decoded surface, and ImagePixels destroys it with the last reference.
    pixels_ = std::make_shared<ImagePixels>(decoded);
}

Bitmap::Bitmap(INT width, INT height, PixelFormat) {
    if (!qv::gdiplus::Started()) {
        status_ = GdiplusNotInitialized;
        return;
    }
    // At the largest size allowed, 16384 by 16384 at 4 bytes a pixel, the surface takes 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        status_ = InvalidParameter;
        return;
    }
    // The pixel format argument is ignored: the surface is ARGB32 whatever was asked for. Cairo
    // clears it, so a new bitmap starts fully transparent.
    pixels_ = Adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (!pixels_) status_ = OutOfMemory;
}

Bitmap::Bitmap(HBITMAP bitmap, HPALETTE) {
    if (!qv::gdiplus::Started()) {
        status_ = GdiplusNotInitialized;
        return;
    }
    auto source = qv::gdi::LookupAs<qv::gdi::Bitmap>(bitmap);
    if (!source) {
        status_ = InvalidParameter;
        return;
    }
    pixels_ = Adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, source->Width(), source->Height()));
    if (!pixels_) {
        status_ = OutOfMemory;
        return;
    }
    qv::gdi::Access read(*source, false);
    // Rows are written directly below, so Cairo must first finish pending work on the surface, and
    // afterwards be told with mark_dirty that its contents changed.
    cairo_surface_flush(pixels_->surface);
    for (int y = 0; y < source->Height(); ++y) {
        const std::uint32_t* from = source->Row(y);
        std::uint32_t* to = pixels_->Row(y);
        // The source's top byte is dropped and the pixel made opaque: 0x00123456 becomes
        // 0xFF123456. At alpha 255 straight and premultiplied values are the same, so no scaling
        // is needed.
        for (int x = 0; x < source->Width(); ++x) to[x] = 0xFF000000u | (from[x] & 0xFFFFFF);
    }
    cairo_surface_mark_dirty(pixels_->surface);
}

Bitmap* Bitmap::FromStream(IStream* stream, BOOL useEmbeddedColorManagement) {
    return new Bitmap(stream, useEmbeddedColorManagement);
}

Bitmap* Bitmap::FromHBITMAP(HBITMAP bitmap, HPALETTE palette) { return new Bitmap(bitmap, palette); }

Status Bitmap::GetPixel(INT x, INT y, Color* colour) const {
    if (!pixels_ || !colour || x < 0 || y < 0 || x >= pixels_->Width() || y >= pixels_->Height())
        return InvalidParameter;
    // Brings drawing that Cairo still holds back into memory before the read. Nothing is written,
    // so no mark_dirty follows.
    cairo_surface_flush(pixels_->surface);
    *colour = Unpremultiply(pixels_->Row(y)[x]);
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& colour) {
    if (!pixels_ || x < 0 || y < 0 || x >= pixels_->Width() || y >= pixels_->Height()) return InvalidParameter;
    cairo_surface_flush(pixels_->surface);
    // The pixel is replaced, not blended, even when the colour is translucent.
    pixels_->Row(y)[x] = Premultiply(colour);
    cairo_surface_mark_dirty(pixels_->surface);
    return Ok;
}

// Flattens the image onto an opaque background, whose own alpha is ignored. The output handle is
// nulled first, so it stays null on the failures after that.
Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* bitmap) const {
    if (!bitmap) return InvalidParameter;
    *bitmap = nullptr;
    // An image that failed to load reports its own load error here.
    if (!pixels_) return status_ == Ok ? InvalidParameter : status_;
    HBITMAP made = CreateBitmap(pixels_->Width(), pixels_->Height(), 1, 32, nullptr);
    auto target = qv::gdi::LookupAs<qv::gdi::Bitmap>(made);
    // A failed CreateBitmap shows up here too, as a handle that finds no bitmap.
    if (!target) return OutOfMemory;
    {
        // The inner block ends this access before the handle is passed to the caller.
        qv::gdi::Access write(*target, true);
        cairo_t* cr = cairo_create(target->Surface());
        cairo_set_source_rgb(cr, background.GetR() / 255.0, background.GetG() / 255.0, background.GetB() / 255.0);
        cairo_paint(cr);
        // Cairo's default operator lays the image over the background, so transparent pixels show
        // the background and translucent ones mix with it.
        cairo_set_source_surface(cr, pixels_->surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target->Surface());
    }
    *bitmap = made;
    return Ok;
}

}  // namespace Gdiplus
