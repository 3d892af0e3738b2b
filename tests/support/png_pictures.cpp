/*
 * Draws filled rectangles into an off-screen bitmap and encodes it, and in the other direction
 * decodes PNG bytes to look at their pixels. Both readers go through WithPicture, which keeps the
 * decoded image only while a callback runs; they therefore set their failure result first and let
 * the callback overwrite it.
 */
#include "png_pictures.h"

#include <algorithm>
#include <set>

#include "win/gdiplus.h"
#include "win/global_memory.h"

namespace qv::test {

std::vector<std::uint8_t> PngOfFills(const std::vector<FilledRect>& fills) {
    int width = 0, height = 0;
    for (const FilledRect& fill : fills) {
        // Right and bottom edges are exclusive, so they serve directly as sizes: fills reaching
        // (10, 10) and (20, 8) give a 20 by 10 picture.
        width = std::max<int>(width, fill.rect.right);
        height = std::max<int>(height, fill.rect.bottom);
    }
    std::vector<std::uint8_t> png;
    HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
    if (bitmap == nullptr) return png;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (const FilledRect& fill : fills) {
        HBRUSH brush = CreateSolidBrush(fill.colour);
        FillRect(dc, &fill.rect, brush);
        DeleteObject(brush);
    }
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteDC(dc);
    if (!qv::EncodeBitmapAsPng(bitmap, png)) png.clear();
    DeleteObject(bitmap);
    return png;
}

namespace {

// The picture of PNG bytes handed to `use`; false when they are no picture.
template <typename Use>
bool WithPicture(const std::vector<std::uint8_t>& png, Use use) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return false;
    stream->Write(png.data(), static_cast<ULONG>(png.size()), nullptr);
    LARGE_INTEGER zero{};
    // Writing leaves the stream at its end; decoding has to start from the first byte.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    Gdiplus::Bitmap image(stream);
    stream->Release();
    if (image.GetLastStatus() != Gdiplus::Ok) return false;
    use(image);
    return true;
}

}  // namespace

COLORREF PngPixel(const std::vector<std::uint8_t>& png, int x, int y) {
    COLORREF pixel = CLR_INVALID;
    WithPicture(png, [&](const Gdiplus::Bitmap& image) {
        Gdiplus::Color c;
        if (image.GetPixel(x, y, &c) == Gdiplus::Ok) pixel = c.ToCOLORREF();
    });
    return pixel;
}

PngLook LookOfPng(const std::vector<std::uint8_t>& png, std::size_t colourLimit) {
    PngLook look;
    WithPicture(png, [&](const Gdiplus::Bitmap& image) {
        look.width = static_cast<int>(image.GetWidth());
        look.height = static_cast<int>(image.GetHeight());
        std::set<Gdiplus::ARGB> seen;
        // Both loops test the limit, so the scan stops in mid-row once it is reached: three
        // colours with a limit of 2 count as 2. Alpha is part of the value, so equal colours of
        // different opacity count separately.
        for (int y = 0; y < look.height && seen.size() < colourLimit; ++y) {
            for (int x = 0; x < look.width && seen.size() < colourLimit; ++x) {
                Gdiplus::Color c;
                if (image.GetPixel(x, y, &c) == Gdiplus::Ok) seen.insert(c.GetValue());
            }
        }
        look.colours = seen.size();
    });
    return look;
}

}  // namespace qv::test
