// Images: PNG from streams, blank bitmaps, and copies to and from GDI bitmaps.
#include <algorithm>
#include <vector>

#include "../gdi/device_context.h"
#include "image_pixels.h"
#include "text_engine.h"

namespace {

using namespace Gdiplus;
using qv::gdiplus::ImagePixels;

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct ByteReader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position = 0;
};

cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<ByteReader*>(closure);
    if (reader->bytes->size() - reader->position < length) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(reader->bytes->data() + reader->position, length, data);
    reader->position += length;
    return CAIRO_STATUS_SUCCESS;
}

// Everything from the stream's current position to its end.
bool ReadAll(IStream* stream, std::vector<std::uint8_t>& bytes) {
    std::uint8_t chunk[8192];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(chunk, sizeof(chunk), &got);
        if (FAILED(hr)) return false;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof(chunk)) return true;
        if (bytes.size() > (256u << 20)) return false;  // no image of the system is near this
    }
}

std::shared_ptr<ImagePixels> Adopt(cairo_surface_t* surface) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_shared<ImagePixels>(surface);
}

// A surface in ARGB32 whatever the PNG held, so pixel reads are uniform.
std::shared_ptr<ImagePixels> AsArgb(cairo_surface_t* decoded) {
    if (cairo_image_surface_get_format(decoded) == CAIRO_FORMAT_ARGB32) return Adopt(decoded);
    int w = cairo_image_surface_get_width(decoded), h = cairo_image_surface_get_height(decoded);
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, decoded, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(decoded);
    return Adopt(argb);
}

std::uint32_t Premultiply(const Color& c) {
    unsigned a = c.GetA();
    auto channel = [a](unsigned v) { return (v * a + 127) / 255; };
    return (a << 24) | (channel(c.GetR()) << 16) | (channel(c.GetG()) << 8) | channel(c.GetB());
}

Color Unpremultiply(std::uint32_t p) {
    unsigned a = p >> 24;
    if (a == 0) return Color(0, 0, 0, 0);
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
    if (bytes.size() < sizeof(kPngSignature) || !std::equal(kPngSignature, kPngSignature + 8, bytes.begin())) {
        status_ = UnknownImageFormat;
        return;
    }
    ByteReader reader{&bytes};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(ReadBytes, &reader);
    if (cairo_surface_status(decoded) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(decoded);
        status_ = InvalidParameter;
        return;
    }
    pixels_ = AsArgb(decoded);
    if (!pixels_) status_ = OutOfMemory;
}

Bitmap::Bitmap(INT width, INT height, PixelFormat) {
    if (!qv::gdiplus::Started()) {
        status_ = GdiplusNotInitialized;
        return;
    }
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        status_ = InvalidParameter;
        return;
    }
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
    cairo_surface_flush(pixels_->surface);
    for (int y = 0; y < source->Height(); ++y) {
        const std::uint32_t* from = source->Row(y);
        std::uint32_t* to = pixels_->Row(y);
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
    cairo_surface_flush(pixels_->surface);
    *colour = Unpremultiply(pixels_->Row(y)[x]);
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& colour) {
    if (!pixels_ || x < 0 || y < 0 || x >= pixels_->Width() || y >= pixels_->Height()) return InvalidParameter;
    cairo_surface_flush(pixels_->surface);
    pixels_->Row(y)[x] = Premultiply(colour);
    cairo_surface_mark_dirty(pixels_->surface);
    return Ok;
}

Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* bitmap) const {
    if (!bitmap) return InvalidParameter;
    *bitmap = nullptr;
    if (!pixels_) return status_ == Ok ? InvalidParameter : status_;
    HBITMAP made = CreateBitmap(pixels_->Width(), pixels_->Height(), 1, 32, nullptr);
    auto target = qv::gdi::LookupAs<qv::gdi::Bitmap>(made);
    if (!target) return OutOfMemory;
    {
        qv::gdi::Access write(*target, true);
        cairo_t* cr = cairo_create(target->Surface());
        cairo_set_source_rgb(cr, background.GetR() / 255.0, background.GetG() / 255.0, background.GetB() / 255.0);
        cairo_paint(cr);
        cairo_set_source_surface(cr, pixels_->surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target->Surface());
    }
    *bitmap = made;
    return Ok;
}

}  // namespace Gdiplus
