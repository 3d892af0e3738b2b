#include "png_pictures.h"

#include <algorithm>

#include "win/gdiplus.h"
#include "win/global_memory.h"

namespace qv::test {

std::vector<std::uint8_t> PngOfFills(const std::vector<FilledRect>& fills) {
    int width = 0, height = 0;
    for (const FilledRect& fill : fills) {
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
    SelectObject(dc, old);
    DeleteDC(dc);
    if (!qv::EncodeBitmapAsPng(bitmap, png)) png.clear();
    DeleteObject(bitmap);
    return png;
}

COLORREF PngPixel(const std::vector<std::uint8_t>& png, int x, int y) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return CLR_INVALID;
    stream->Write(png.data(), static_cast<ULONG>(png.size()), nullptr);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    Gdiplus::Bitmap image(stream);
    stream->Release();
    Gdiplus::Color c;
    if (image.GetPixel(x, y, &c) != Gdiplus::Ok) return CLR_INVALID;
    return c.ToCOLORREF();
}

}  // namespace qv::test
