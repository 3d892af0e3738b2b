// PNG images of GDI bitmaps.
#include <cstdio>

#include "bitmap.h"
#include "png_encode.h"
#include "win/utf.h"

namespace qv::gdi {
namespace {

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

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
    gdi::Access read(*b, false);
    return gdi::EncodePng(b->Surface(), png);
}

bool qv::SaveBitmapToPng(HBITMAP bitmap, const std::u16string& path) {
    std::vector<std::uint8_t> png;
    return EncodeBitmapAsPng(bitmap, png) && gdi::WritePngFile(png, path);
}
