// Packed DIBs, the form bitmap resources and DIB icon images take.
#include <cstring>

#include "bitmap.h"
#include "dib_reader.h"

namespace qv::gdi {
namespace {

// Rows are padded to whole 32-bit words. Five pixels of 24 bits are 120 bits, (120 + 31) / 32
// gives 4 words, so the row takes 16 bytes. The width is widened before the multiplication so that
// the product is not computed in int.
std::size_t Stride(int width, int bitCount) { return ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4; }

std::uint32_t FromRgbQuad(const RGBQUAD& q) {
    return (static_cast<std::uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
}

// Here y counts from the top of the picture however the rows are stored: in a bottom-up image of
// height 4, y = 0 reads stored row 3. The bit count is a parameter because the mask rows have a
// stride of their own.
const std::uint8_t* Row(const std::uint8_t* rows, const DibImage& image, int bitCount, int y) {
    return rows + Stride(image.width, bitCount) * static_cast<std::size_t>(image.topDown ? y : image.height - 1 - y);
}

}  // namespace

// Decodes a single pixel to the same value ColourRow gives for it. The coordinates are not
// checked, so they must lie inside the image.
std::uint32_t DibImage::Colour(int x, int y) const {
    const std::uint8_t* row = Row(colourRows, *this, bitCount, y);
    auto fromPalette = [&](unsigned index) -> std::uint32_t {
        // A palette may be shorter than the bit depth allows, so an index past its end reads as
        // black.
        return index < palette.size() ? FromRgbQuad(palette[index]) : kBlack;
    };
    switch (bitCount) {
    // The leftmost pixel sits in the highest bit: x = 10 is in byte 1 at shift 7 - 2 = 5.
    case 1: return fromPalette((row[x / 8] >> (7 - x % 8)) & 1);
    case 4: return fromPalette((row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
    case 8: return fromPalette(row[x]);
    // Bytes are stored blue, green, red, so the first one lands in the low bits.
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default: return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16);
    }
}

// Decodes a whole row, so out must have room for width pixels.
void DibImage::ColourRow(int y, std::uint32_t* out) const {
    const std::uint8_t* row = Row(colourRows, *this, bitCount, y);
    if (bitCount > 8) {
        const int step = bitCount / 8;
        for (int x = 0; x < width; ++x, row += step) out[x] = row[0] | (row[1] << 8) | (row[2] << 16);
        return;
    }
    std::uint32_t colours[256];
    const unsigned entries = 1u << bitCount;
    // The table covers each index the bit depth can express, with black where the palette ends
    // early, so the pixel loop needs no range check.
    for (unsigned i = 0; i < entries; ++i) colours[i] = i < palette.size() ? FromRgbQuad(palette[i]) : kBlack;
    const int perByte = 8 / bitCount;
    const unsigned mask = entries - 1;
    for (int x = 0; x < width; ++x) {
        // One formula serves 1, 4 and 8 bits. With 4 bits and x = 3, perByte is 2 and the shift is
        // 8 - 4 * 2 = 0, the low half of byte 1.
        const int shift = 8 - bitCount * (x % perByte + 1);
        out[x] = colours[(row[x / perByte] >> shift) & mask];
    }
}

// Only 32-bit images carry alpha; other depths count as opaque.
std::uint8_t DibImage::Alpha(int x, int y) const {
    return bitCount == 32 ? Row(colourRows, *this, 32, y)[4 * x + 3] : 0xFF;
}

bool DibImage::Masked(int x, int y) const {
    if (!maskRows) return false;
    return (Row(maskRows, *this, 1, y)[x / 8] >> (7 - x % 8)) & 1;
}

// Checks the header and the sizes, then points the image into the caller's memory. Only the
// palette is copied, so the buffer must outlive the DibImage. After a false return the image may
// be partly filled and must not be used.
bool ParseDib(const void* dib, std::size_t size, bool icon, DibImage& image) {
    BITMAPINFOHEADER h;
    if (!dib || size < sizeof(h)) return false;
    // Copied instead of cast, so the bytes need not be aligned for the structure.
    std::memcpy(&h, dib, sizeof(h));
    const int bits = h.biBitCount;
    // The height is bounded before its sign is removed below, so the smallest int is never
    // negated. The limit of 32768 leaves room for icons, whose doubled height is halved before the
    // 16384 check.
    if (h.biSize < sizeof(h) || h.biSize > size || h.biCompression != BI_RGB || h.biPlanes != 1 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biWidth > 16384 || h.biHeight > 32768 || h.biHeight < -32768)
        return false;
    image.topDown = h.biHeight < 0;
    int height = image.topDown ? -h.biHeight : h.biHeight;
    // An icon's header counts the colour image and its mask; both are
    // stored bottom-up.
    if (icon && (image.topDown || height % 2 != 0)) return false;
    if (icon) height /= 2;
    if (height > 16384) return false;
    image.width = h.biWidth;
    image.height = height;
    image.bitCount = bits;
    // A biClrUsed of zero means a full palette, 16 entries for 4 bits.
    const std::size_t colours = bits <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << bits)) : 0;
    if (colours > 256) return false;
    const std::size_t paletteAt = h.biSize;
    const std::size_t colourAt = paletteAt + colours * sizeof(RGBQUAD);
    const std::size_t colourBytes = Stride(image.width, bits) * static_cast<std::size_t>(height);
    const std::size_t maskBytes = icon ? Stride(image.width, 1) * static_cast<std::size_t>(height) : 0;
    // The order of the tests matters: each subtraction is reached only after the test before it
    // has shown that the unsigned result cannot wrap.
    if (colourAt > size || size - colourAt < colourBytes || size - colourAt - colourBytes < maskBytes) return false;
    const auto* base = static_cast<const std::uint8_t*>(dib);
    image.palette.resize(colours);
    if (colours) std::memcpy(image.palette.data(), base + paletteAt, colours * sizeof(RGBQUAD));
    image.colourRows = base + colourAt;
    image.maskRows = icon ? base + colourAt + colourBytes : nullptr;
    return true;
}

}  // namespace qv::gdi

using namespace qv::gdi;

// Runs the full ParseDib, so a size is reported only when palette and pixels are all there. On
// failure imageSize is left as it was; on success its height is positive even for top-down rows.
bool qv::PackedDibSize(const void* dib, std::size_t size, SIZE& imageSize) {
    DibImage image;
    if (!ParseDib(dib, size, false, image)) return false;
    imageSize = SIZE{image.width, image.height};
    return true;
}

HBITMAP qv::CreateBitmapFromPackedDib(const void* dib, std::size_t size) {
    DibImage image;
    std::shared_ptr<Bitmap> bitmap;
    // Make relies on dimensions that ParseDib has already accepted, and a failure of either is
    // reported as ERROR_INVALID_DATA.
    if (!ParseDib(dib, size, false, image) || !(bitmap = Bitmap::Make(image.width, image.height, false))) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    {
        // The inner block ends the write access before the bitmap is moved into the handle table.
        Access write(*bitmap, true);
        for (int y = 0; y < image.height; ++y) {
            image.ColourRow(y, bitmap->Row(y));
        }
    }
    return AsHandle<HBITMAP>(Insert(std::move(bitmap)));
}

// The result is a 24-bit, bottom-up DIB without a palette, whatever the depth of the bitmap. The
// output is cleared first, so it is empty when the handle is unknown.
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
    // Zero filling also sets the row padding: at width 5 the loop writes 15 of the 16 bytes in a
    // row.
    dib.resize(sizeof(h) + h.biSizeImage, 0);
    std::memcpy(dib.data(), &h, sizeof(h));
    Access read(*b, false);
    for (int y = 0; y < b->Height(); ++y) {
        // Top row goes last, since a positive biHeight means bottom-up storage.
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
