/*
 * Implements GDI bitmaps as rows of 32-bit pixels, whatever depth they report. A DIB also owns a
 * byte buffer in its own layout, whose address the caller gets: BeginAccess copies that buffer
 * into the rows and EndAccess copies changed rows back, so pixel work belongs between the two. The
 * creation functions check their arguments, build the bitmap and insert it for a handle, or set
 * the last error and return null.
 */
#include "bitmap.h"

#include <cstdlib>
#include <cstring>

#include "device_context.h"

namespace qv::gdi {
namespace {

// At this limit a 32-bit DIB takes 16384 * 4 * 16384 = 2^30 bytes, which still fits an int.
constexpr int kMaxSide = 16384;

bool ValidSize(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

std::size_t DibStride(int width, int bitCount) {
    // Rows are padded to 4 bytes: three 24-bit pixels need 9 bytes and take 12.
    return ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
}

}  // namespace

std::shared_ptr<Bitmap> Bitmap::Make(int width, int height, bool monochrome) {
    if (!ValidSize(width, height)) return nullptr;
    // All zero: black, as new GDI bitmaps are.
    std::shared_ptr<Bitmap> b(new Bitmap(width, height, monochrome));
    if (!b->pixels_.Valid()) return nullptr;
    return b;
}

std::shared_ptr<Bitmap> Bitmap::MakeDib(int width, int height, int bitCount, bool topDown) {
    // Both depths use whole bytes per pixel, which ImportDib and ExportDib rely on.
    if (bitCount != 24 && bitCount != 32) return nullptr;
    auto b = Make(width, height, false);
    if (!b) return nullptr;
    b->dibBits_ = static_cast<std::uint8_t*>(std::calloc(DibStride(width, bitCount) * height, 1));
    if (!b->dibBits_) return nullptr;
    b->dibBitCount_ = bitCount;
    b->dibTopDown_ = topDown;
    return b;
}

// Pairs with the calloc in MakeDib and does nothing for other bitmaps. The address
// CreateDIBSection handed out dies here.
Bitmap::~Bitmap() { std::free(dibBits_); }

int Bitmap::BitsPerPixel() const {
    if (monochrome_) return 1;
    return IsDib() ? dibBitCount_ : 32;
}

int Bitmap::WidthBytes() const {
    if (IsDib()) return static_cast<int>(DibStride(Width(), dibBitCount_));
    // Device-dependent bitmaps report rows padded to 16 bits.
    return ((Width() * BitsPerPixel() + 15) / 16) * 2;
}

void Bitmap::BeginAccess() {
    pixels_.BeforeRawAccess();
    // The buffer wins: the rows are overwritten with whatever the caller has written there.
    if (IsDib()) ImportDib();
}

void Bitmap::EndAccess(bool modified) {
    if (!modified) return;
    // Cairo drawing and raw writes alike are complete after this.
    pixels_.AfterRawWrite();
    if (IsDib()) ExportDib();
}

std::uint32_t Bitmap::Representable(std::uint32_t pixel) const {
    pixel &= kColourMask;
    if (!monochrome_) return pixel;
    unsigned sum = ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
    // The threshold is an average of 128 per channel: 0x808080 sums to 384 and turns white,
    // 0x7F7F7F to 381 and turns black.
    return sum >= 384 ? kWhite : kBlack;
}

void Bitmap::ImportDib() {
    std::size_t stride = DibStride(Width(), dibBitCount_);
    int bytes = dibBitCount_ / 8;
    for (int y = 0; y < Height(); ++y) {
        // Row 0 is the top of the image. In a bottom-up DIB of height 3 it comes from buffer row
        // 2.
        const std::uint8_t* src = dibBits_ + stride * (dibTopDown_ ? y : Height() - 1 - y);
        std::uint32_t* dst = Row(y);
        for (int x = 0; x < Width(); ++x, src += bytes) {
            // The lowest byte comes first, so bytes 01 02 03 become 0x030201; at 24 bits the top
            // byte stays zero.
            std::uint32_t p = src[0] | (src[1] << 8) | (src[2] << 16);
            if (bytes == 4) p |= static_cast<std::uint32_t>(src[3]) << 24;
            dst[x] = p;
        }
    }
}

void Bitmap::ExportDib() {
    std::size_t stride = DibStride(Width(), dibBitCount_);
    int bytes = dibBitCount_ / 8;
    for (int y = 0; y < Height(); ++y) {
        std::uint8_t* dst = dibBits_ + stride * (dibTopDown_ ? y : Height() - 1 - y);
        const std::uint32_t* src = Row(y);
        for (int x = 0; x < Width(); ++x, dst += bytes) {
            dst[0] = static_cast<std::uint8_t>(src[x]);
            dst[1] = static_cast<std::uint8_t>(src[x] >> 8);
            dst[2] = static_cast<std::uint8_t>(src[x] >> 16);
            if (bytes == 4) dst[3] = static_cast<std::uint8_t>(src[x] >> 24);
        }
    }
}

}  // namespace qv::gdi

using namespace qv::gdi;

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    bool monochrome = false;
    // Without a device context the bitmap is a colour one; with one, it is monochrome only if the
    // selected bitmap is.
    if (dc) {
        auto context = LookupAs<DeviceContext>(AsObject(dc));
        if (!context) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        monochrome = context->bitmap && context->bitmap->Monochrome();
    }
    auto bitmap = Bitmap::Make(width, height, monochrome);
    if (!bitmap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return AsHandle<HBITMAP>(Insert(std::move(bitmap)));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool monochrome = bitsPerPixel == 1;
    auto bitmap = Bitmap::Make(width, height, monochrome);
    if (!bitmap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bits) {
        Access access(*bitmap, true);
        const auto* src = static_cast<const std::uint8_t*>(bits);
        // The caller's rows must be padded as WidthBytes reports, to 16 bits.
        std::size_t stride = static_cast<std::size_t>(bitmap->WidthBytes());
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = src + stride * y;
            std::uint32_t* dst = bitmap->Row(y);
            for (int x = 0; x < width; ++x) {
                if (monochrome) {
                    // The leftmost pixel is the highest bit: x = 10 tests 0x20 in byte 1.
                    dst[x] = (row[x / 8] & (0x80 >> (x % 8))) ? kWhite : kBlack;
                } else {
                    // Copied bytewise, as the caller's data need not be aligned for 32-bit reads.
                    std::memcpy(&dst[x], row + 4 * x, 4);
                }
            }
        }
    }
    return AsHandle<HBITMAP>(Insert(std::move(bitmap)));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    // Cleared before any check, so each failure leaves the caller a null pointer.
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section || info->bmiHeader.biCompression != BI_RGB ||
        info->bmiHeader.biPlanes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    bool topDown = h.biHeight < 0;
    // A negative height means top-down rows. Widening before the negation avoids overflow for the
    // lowest int where long has 64 bits; the cast back then gives a negative height, which
    // ValidSize refuses.
    long height = topDown ? -static_cast<long>(h.biHeight) : h.biHeight;
    auto bitmap = Bitmap::MakeDib(h.biWidth, static_cast<int>(height), h.biBitCount, topDown);
    if (!bitmap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Must come before the move below, which leaves `bitmap` null.
    if (bits) *bits = bitmap->DibBits();
    return AsHandle<HBITMAP>(Insert(std::move(bitmap)));
}
