// A GDI bitmap: RGB24 pixels whose Cairo surface is made on the first drawing
// call (a bitmap only made, filled or read loads no drawing library),
// monochrome ones holding only black and white. A DIB section also owns the
// pixel memory handed to its caller in DIB layout; the two are kept in step
// around every GDI access.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "gdi_object.h"
#include "pixel_surface.h"

namespace qv::gdi {

class Bitmap : public Object {
public:
    // Null when the surface cannot be made.
    static std::shared_ptr<Bitmap> Make(int width, int height, bool monochrome);
    static std::shared_ptr<Bitmap> MakeDib(int width, int height, int bitCount, bool topDown);
    ~Bitmap() override;
    DWORD Type() const override { return OBJ_BITMAP; }

    int Width() const { return pixels_.Width(); }
    int Height() const { return pixels_.Height(); }
    bool Monochrome() const { return monochrome_; }
    bool IsDib() const { return dibBits_ != nullptr; }
    int BitsPerPixel() const;
    int WidthBytes() const;
    void* DibBits() const { return dibBits_; }
    bool DibTopDown() const { return dibTopDown_; }

    // Pixel access: Begin brings the surface up to date with the DIB memory,
    // End(true) publishes changes back to it.
    void BeginAccess();
    void EndAccess(bool modified);
    // Made on first use; callers hold an Access.
    cairo_surface_t* Surface() const { return pixels_.Surface(); }
    std::uint32_t* Row(int y) const { return pixels_.Row(y); }

    // Nearest value the bitmap can hold (black or white when monochrome).
    std::uint32_t Representable(std::uint32_t pixel) const;

private:
    Bitmap(int width, int height, bool monochrome)
        : pixels_(width, height, CAIRO_FORMAT_RGB24), monochrome_(monochrome) {}
    void ImportDib();
    void ExportDib();

    PixelSurface pixels_;
    bool monochrome_ = false;
    std::uint8_t* dibBits_ = nullptr;
    int dibBitCount_ = 0;
    bool dibTopDown_ = false;
};

// RAII pixel access.
class Access {
public:
    Access(Bitmap& bitmap, bool modify) : bitmap_(bitmap), modify_(modify) { bitmap_.BeginAccess(); }
    ~Access() { bitmap_.EndAccess(modify_); }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

private:
    Bitmap& bitmap_;
    bool modify_;
};

// COLORREF (0x00BBGGRR) <-> surface pixel (0x00RRGGBB).
constexpr std::uint32_t ToPixel(COLORREF c) {
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}
constexpr COLORREF ToColorRef(std::uint32_t p) {
    return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kColourMask = 0xFFFFFF;

}  // namespace qv::gdi
