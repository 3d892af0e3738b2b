// Packed DIBs, the form bitmap resources take.
#include <cstring>

#include "bitmap.h"

namespace {

using namespace qv::gdi;

std::size_t Stride(int width, int bitCount) { return ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4; }

std::uint32_t ReadPixel(const std::uint8_t* row, int x, int bitCount, const RGBQUAD* palette, std::size_t colours) {
    auto fromPalette = [&](unsigned index) -> std::uint32_t {
        if (index >= colours) return kBlack;
        const RGBQUAD& q = palette[index];
        return (static_cast<std::uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
    };
    switch (bitCount) {
    case 1: return fromPalette((row[x / 8] >> (7 - x % 8)) & 1);
    case 4: return fromPalette((row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
    case 8: return fromPalette(row[x]);
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default: return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16);
    }
}

}  // namespace

HBITMAP qv::CreateBitmapFromPackedDib(const void* dib, std::size_t size) {
    auto fail = [] {
        SetLastError(ERROR_INVALID_DATA);
        return static_cast<HBITMAP>(nullptr);
    };
    BITMAPINFOHEADER h;
    if (!dib || size < sizeof(h)) return fail();
    std::memcpy(&h, dib, sizeof(h));
    int bits = h.biBitCount;
    if (h.biSize < sizeof(h) || h.biSize > size || h.biCompression != BI_RGB || h.biPlanes != 1 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biWidth > 16384 || h.biHeight > 16384 || h.biHeight < -16384)
        return fail();
    bool topDown = h.biHeight < 0;
    int height = topDown ? -h.biHeight : h.biHeight;
    std::size_t colours = bits <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << bits)) : 0;
    if (colours > 256) return fail();
    std::size_t paletteAt = h.biSize;
    std::size_t pixelsAt = paletteAt + colours * sizeof(RGBQUAD);
    std::size_t stride = Stride(h.biWidth, bits);
    if (pixelsAt > size || (size - pixelsAt) / stride < static_cast<std::size_t>(height)) return fail();

    const auto* base = static_cast<const std::uint8_t*>(dib);
    std::vector<RGBQUAD> palette(colours);
    if (colours) std::memcpy(palette.data(), base + paletteAt, colours * sizeof(RGBQUAD));
    auto bitmap = Bitmap::Make(h.biWidth, height, false);
    if (!bitmap) return fail();
    {
        Access write(*bitmap, true);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = base + pixelsAt + stride * (topDown ? y : height - 1 - y);
            std::uint32_t* out = bitmap->Row(y);
            for (int x = 0; x < h.biWidth; ++x) out[x] = ReadPixel(row, x, bits, palette.data(), colours);
        }
    }
    return AsHandle<HBITMAP>(Insert(std::move(bitmap)));
}

bool qv::EncodeBitmapAsPackedDib(HBITMAP bitmap, std::vector<std::uint8_t>& dib) {
    dib.clear();
    auto b = LookupAs<Bitmap>(bitmap);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    BITMAPINFOHEADER h;
    h.biWidth = b->Width();
    h.biHeight = b->Height();
    h.biBitCount = 24;
    std::size_t stride = Stride(b->Width(), 24);
    h.biSizeImage = static_cast<DWORD>(stride * b->Height());
    dib.resize(sizeof(h) + h.biSizeImage, 0);
    std::memcpy(dib.data(), &h, sizeof(h));
    Access read(*b, false);
    for (int y = 0; y < b->Height(); ++y) {
        std::uint8_t* row = dib.data() + sizeof(h) + stride * (b->Height() - 1 - y);
        const std::uint32_t* in = b->Row(y);
        for (int x = 0; x < b->Width(); ++x) {
            row[3 * x] = static_cast<std::uint8_t>(in[x]);
            row[3 * x + 1] = static_cast<std::uint8_t>(in[x] >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(in[x] >> 16);
        }
    }
    return true;
}
