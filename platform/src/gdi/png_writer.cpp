// PNG images of GDI bitmaps.
#include <cstdio>
#include <vector>

#include "bitmap.h"
#include "win/utf.h"

namespace {

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::vector<std::uint8_t>*>(closure)->insert(static_cast<std::vector<std::uint8_t>*>(closure)->end(),
                                                               data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool qv::EncodeBitmapAsPng(HBITMAP bitmap, std::vector<std::uint8_t>& png) {
    png.clear();
    auto b = gdi::LookupAs<gdi::Bitmap>(bitmap);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    gdi::Access read(*b, false);
    if (cairo_surface_write_to_png_stream(b->Surface(), Append, &png) != CAIRO_STATUS_SUCCESS) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

bool qv::SaveBitmapToPng(HBITMAP bitmap, const std::u16string& path) {
    std::vector<std::uint8_t> png;
    if (!EncodeBitmapAsPng(bitmap, png)) return false;
    std::FILE* file = std::fopen(qv::ToUtf8(path).c_str(), "wb");
    if (!file) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // A half-written picture is removed, never left to be mistaken for a whole one.
    if (std::fclose(file) != 0) written = false;
    if (!written) {
        std::remove(qv::ToUtf8(path).c_str());
        SetLastError(ERROR_WRITE_FAULT);
    }
    return written;
}
