// PNG images of GDI bitmaps.
#include <cstdio>
#include <cstring>

#include "bitmap.h"
#include "png_encode.h"
#include "win/utf.h"

namespace qv::gdi {
namespace {

// Cairo calls this for each piece of the PNG stream; the closure is the vector that gathers them.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

struct Reader {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t position = 0;
};

// Feeds Cairo from memory and gives either all the bytes asked for or an error, so a truncated
// image fails to decode. The position never passes the size, which keeps the subtraction from
// wrapping.
cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<Reader*>(closure);
    if (reader->size - reader->position < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes + reader->position, length);
    reader->position += length;
    return CAIRO_STATUS_SUCCESS;
}

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

bool IsPng(const std::uint8_t* bytes, std::size_t size) {
    return bytes && size >= sizeof(kSignature) && std::memcmp(bytes, kSignature, sizeof(kSignature)) == 0;
}

// The caller owns the returned surface and must destroy it.
cairo_surface_t* DecodePng(const std::uint8_t* bytes, std::size_t size) {
    if (!IsPng(bytes, size)) return nullptr;
    Reader reader{bytes, size};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(ReadBytes, &reader);
    // Cairo reports failure through an error surface, not a null pointer, hence the status check.
    if (cairo_surface_status(decoded) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(decoded);
        return nullptr;
    }
    if (cairo_image_surface_get_format(decoded) == CAIRO_FORMAT_ARGB32) return decoded;
    // One pixel format for every image, so pixel reads are uniform.
    int w = cairo_image_surface_get_width(decoded), h = cairo_image_surface_get_height(decoded);
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, decoded, 0, 0);
    // SOURCE replaces the pixels, alpha included, instead of blending them over the empty surface.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(decoded);
    cairo_surface_flush(argb);
    // One check at the end is enough: Cairo calls on a surface in an error state do nothing, and
    // the status stays set.
    if (cairo_surface_status(argb) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(argb);
        return nullptr;
    }
    return argb;
}

// After a failure the vector may hold the part already written, so its content counts only when
// the result is true.
bool EncodePng(cairo_surface_t* surface, std::vector<std::uint8_t>& png) {
    png.clear();
    if (cairo_surface_write_to_png_stream(surface, Append, &png) != CAIRO_STATUS_SUCCESS) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

bool WritePngFile(const std::vector<std::uint8_t>& png, const std::u16string& path) {
    std::string target = qv::ToUtf8(path);
    std::FILE* file = std::fopen(target.c_str(), "wb");
    if (!file) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Buffered bytes may reach the disk only in fclose, so both the count here and the result of
    // closing decide success.
    bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // A half-written picture is removed, never left to be mistaken for a whole one.
    if (std::fclose(file) != 0) written = false;
    if (!written) {
        std::remove(target.c_str());
        SetLastError(ERROR_WRITE_FAULT);
    }
    return written;
}

}  // namespace qv::gdi

bool qv::EncodeBitmapAsPng(HBITMAP bitmap, std::vector<std::uint8_t>& png) {
    png.clear();
    auto b = gdi::LookupAs<gdi::Bitmap>(bitmap);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Read access is held until the encoding is done.
    gdi::Access read(*b, false);
    return gdi::EncodePng(b->Surface(), png);
}

bool qv::SaveBitmapToPng(HBITMAP bitmap, const std::u16string& path) {
    std::vector<std::uint8_t> png;
    // If encoding fails, no file is opened, and the last error is that of the step that failed.
    return EncodeBitmapAsPng(bitmap, png) && gdi::WritePngFile(png, path);
}
