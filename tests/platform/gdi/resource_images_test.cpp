// Bitmaps and icons loaded from a resource container built by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "png_pictures.h"
#include "resource_files.h"
#include "temp_machine_root.h"
#include "win/desktop.h"
#include "win/detail/resource_container.h"
#include "win/gdi.h"
#include "win/resource.h"
#include "win/utf.h"

namespace {

using qv::resource::ResourceEntry;
using qv::resource::ResourceKey;
using Bytes = std::vector<std::uint8_t>;
using PixelFn = std::function<COLORREF(int x, int y)>;  // y from the top

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);

// Structures go out byte for byte as they lie in memory, so their layout must already be that of
// the file format.
void Put(Bytes& out, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// DIB rows are padded to whole 4-byte units. Four pixels at 24 bits are 96 bits, giving 12 bytes;
// at 8 bits they take 4 bytes, and at 1 bit still 4.
std::size_t Stride(int width, int bits) { return ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4; }

// A bottom-up packed DIB of 8 (palette of the colours used), 24 or 32 bits;
// `icon` doubles the height and appends the AND mask (`masked` pixels set).
Bytes Dib(int w, int h, int bits, const PixelFn& pixel, bool icon = false,
          const std::function<bool(int, int)>& masked = nullptr, BYTE alpha = 0) {
    BITMAPINFOHEADER header;
    header.biWidth = w;
    // An icon's header counts the colour rows and the mask rows together, so a 4 x 4 icon says 8.
    header.biHeight = icon ? 2 * h : h;
    header.biBitCount = static_cast<WORD>(bits);
    std::vector<COLORREF> palette;
    // Colours are collected in the order they first appear from the top left, so Checker gives
    // blue index 0 and red index 1. An index is one byte, so a picture may use at most 256
    // colours. At other depths the palette stays empty and biClrUsed is 0.
    if (bits == 8)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (std::find(palette.begin(), palette.end(), pixel(x, y)) == palette.end())
                    palette.push_back(pixel(x, y));
    header.biClrUsed = static_cast<DWORD>(palette.size());
    Bytes out;
    Put(out, &header, sizeof(header));
    for (COLORREF c : palette) {
        // RGBQUAD starts with blue while a COLORREF has red in its low byte, so the channels are
        // taken out one by one.
        RGBQUAD q{GetBValue(c), GetGValue(c), GetRValue(c), 0};
        Put(out, &q, sizeof(q));
    }
    // A positive biHeight means that the bottom row comes first.
    for (int y = h - 1; y >= 0; --y) {
        Bytes row(Stride(w, bits), 0);
        for (int x = 0; x < w; ++x) {
            const COLORREF c = pixel(x, y);
            if (bits == 8) {
                // The search succeeds because the palette came from the same pixels; `pixel` must
                // therefore give the same colour each time it is asked for a point.
                row[x] = static_cast<std::uint8_t>(std::find(palette.begin(), palette.end(), c) - palette.begin());
            } else {
                const int n = bits / 8;
                row[n * x] = GetBValue(c);
                row[n * x + 1] = GetGValue(c);
                row[n * x + 2] = GetRValue(c);
                // Alpha is one value for the whole picture and 0 by default, so a 32-bit icon
                // meant to be opaque has to ask for 255.
                if (n == 4) row[n * x + 3] = alpha;
            }
        }
        Put(out, row.data(), row.size());
    }
    if (icon) {
        for (int y = h - 1; y >= 0; --y) {
            // The mask follows the colour rows, also bottom-up and padded to 4 bytes. The leftmost
            // pixel is the highest bit: x = 0 sets 0x80 and x = 3 sets 0x10. A set bit makes the
            // pixel transparent.
            Bytes row(Stride(w, 1), 0);
            for (int x = 0; x < w; ++x)
                if (masked && masked(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            Put(out, row.data(), row.size());
        }
    }
    return out;
}

// One picture of a group icon. `size` serves as both width and height; `bytes` gives GroupIcon
// only a length, as the picture itself is stored as its own RT_ICON_ID entry under `id`.
struct IconImage {
    BYTE size;
    WORD id;
    Bytes bytes;
};

// Builds a 6-byte header, with type 1 for icons and the number of images, then 14 bytes for each
// image. Numbers are little-endian, and only the low byte of the count is filled, so up to 255
// images fit. The bit depth is given as 32 whatever the picture holds.
Bytes GroupIcon(const std::vector<IconImage>& images) {
    Bytes out{0, 0, 1, 0, static_cast<std::uint8_t>(images.size()), 0};
    for (const IconImage& image : images) {
        const DWORD length = static_cast<DWORD>(image.bytes.size());
        const std::uint8_t entry[14] = {image.size, image.size, 0, 0, 1, 0, 32, 0,
                                        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                        static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24),
                                        static_cast<std::uint8_t>(image.id), static_cast<std::uint8_t>(image.id >> 8)};
        Put(out, entry, sizeof(entry));
    }
    return out;
}

// Even sums are blue and odd ones red: (0, 0) is blue, (1, 0) is red. Neighbours differ, so a
// probe that is off by one pixel sees the wrong colour.
COLORREF Checker(int x, int y) { return (x + y) % 2 ? kRed : kBlue; }

class ResourceImagesTest : public ::testing::Test {
protected:
    // The implied values run on from the last one given: kBitmap8 is 102, kMaskedIcon 201,
    // kBrokenIcon 202, kLargePng 302 and kMaskDib 303.
    enum : WORD { kBitmap24 = 101, kBitmap8, kIcon = 200, kMaskedIcon, kBrokenIcon, kSmallDib = 301, kLargePng, kMaskDib };

    void SetUp() override {
        // Taken before the library is loaded, so anything that loading it keeps must be gone after
        // FreeLibrary.
        baseline_ = GetGuiResources(nullptr, GR_GDIOBJECTS);
        auto entry = [](WORD type, WORD name, Bytes data) {
            return ResourceEntry{ResourceKey::Number(type), ResourceKey::Number(name), std::move(data)};
        };
        // A corner pixel of the masked icon is cut out by its AND mask.
        auto corner = [](int x, int y) { return x == 0 && y == 0; };
        const Bytes redPng = qv::test::PngOfFills({{RECT{0, 0, 32, 32}, kRed}});
        std::vector<IconImage> images = {{16, kSmallDib, Dib(16, 16, 32, [](int, int) { return kYellow; }, true, nullptr, 255)},
                                         {32, kLargePng, redPng}};
        Bytes broken = GroupIcon(images);
        // The header still promises two images, 6 + 2 * 14 = 34 bytes, but only 4 bytes of the
        // first entry are left.
        broken.resize(10);
        // A group names its images by id, so each id used in a directory also needs an RT_ICON_ID
        // entry here. The masked icon's directory gives a length of 0, and its picture is still
        // expected to load.
        const std::vector<ResourceEntry> entries = {
            entry(RT_BITMAP_ID, kBitmap24, Dib(4, 3, 24, Checker)),
            entry(RT_BITMAP_ID, kBitmap8, Dib(4, 3, 8, Checker)),
            entry(RT_ICON_ID, kSmallDib, images[0].bytes),
            entry(RT_ICON_ID, kLargePng, images[1].bytes),
            entry(RT_ICON_ID, kMaskDib, Dib(4, 4, 24, [](int, int) { return kRed; }, true, corner)),
            entry(RT_GROUP_ICON_ID, kIcon, GroupIcon(images)),
            entry(RT_GROUP_ICON_ID, kMaskedIcon, GroupIcon({{4, kMaskDib, {}}})),
            entry(RT_GROUP_ICON_ID, kBrokenIcon, broken),
        };
        // The container has to be on disk before LoadLibraryW can open it; root_ provides the
        // folder.
        const std::string path = root_.path() + "/Images.dll";
        qv::test::WriteContainerFile(path, entries);
        module_ = LoadLibraryW(qv::ToUtf16(path).c_str());
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        FreeLibrary(module_);
        EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), baseline_);
    }

    // Reads one pixel through a temporary DC. The bitmap is selected out again, so the caller
    // still owns it and can delete it.
    static COLORREF BitmapPixel(HBITMAP bitmap, int x, int y) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        const COLORREF got = GetPixel(dc, x, y);
        SelectObject(dc, old);
        DeleteDC(dc);
        return got;
    }

    // The icon drawn at its size over blue.
    static COLORREF IconPixelOverBlue(HICON icon, int x, int y) {
        SIZE size{};
        qv::IconSize(icon, &size);
        HDC dc = CreateCompatibleDC(nullptr);
        // The canvas is exactly as large as the icon, so a probe must lie inside the icon's own
        // size.
        HBITMAP canvas = CreateBitmap(size.cx, size.cy, 1, 32, nullptr);
        HGDIOBJ old = SelectObject(dc, canvas);
        RECT all{0, 0, size.cx, size.cy};
        // None of the icons here contains blue, so a blue result means that the icon let the
        // background through.
        HBRUSH blue = CreateSolidBrush(kBlue);
        FillRect(dc, &all, blue);
        DeleteObject(blue);
        DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
        const COLORREF got = GetPixel(dc, x, y);
        SelectObject(dc, old);
        DeleteObject(canvas);
        DeleteDC(dc);
        return got;
    }

    qv::test::TempMachineRoot root_;
    HMODULE module_ = nullptr;
    DWORD baseline_ = 0;
};

TEST_F(ResourceImagesTest, BitmapsAreReadFromPackedDibs) {
    // Probes follow Checker: (3, 1) sums to 4 and is blue. In the stretched case 4 x 3 becomes 8 x
    // 6, so (2, 0) comes from source pixel (1, 0), which is red.
    static const struct {
        const char* name;
        WORD id;
        int width, height;  // asked of LoadImageW; 0: LoadBitmapW
        int expectedWidth;
        POINT probe;
        COLORREF expected;
    } cases[] = {
        {"24 bits", kBitmap24, 0, 0, 4, {0, 0}, kBlue},
        {"24 bits, rows bottom-up", kBitmap24, 0, 0, 4, {1, 2}, kRed},
        {"8 bits with a palette", kBitmap8, 0, 0, 4, {3, 1}, kBlue},
        {"stretched twice", kBitmap24, 8, 6, 8, {2, 0}, kRed},
        {"own size through LoadImageW", kBitmap8, -1, 0, 4, {1, 0}, kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HBITMAP bitmap = nullptr;
        if (c.width == 0) {
            bitmap = LoadBitmapW(module_, MAKEINTRESOURCEW(c.id));
        } else {
            // A width of -1 in the table stands for passing 0 to LoadImageW, which without
            // LR_DEFAULTSIZE keeps the picture's own size. The table's 0 is already taken by
            // LoadBitmapW.
            const int w = c.width < 0 ? 0 : c.width;
            bitmap = static_cast<HBITMAP>(LoadImageW(module_, MAKEINTRESOURCEW(c.id), IMAGE_BITMAP, w, c.height, 0));
        }
        ASSERT_NE(bitmap, nullptr);
        BITMAP info{};
        ASSERT_NE(GetObjectW(bitmap, sizeof(info), &info), 0);
        EXPECT_EQ(info.bmWidth, c.expectedWidth);
        EXPECT_EQ(BitmapPixel(bitmap, c.probe.x, c.probe.y), c.expected);
        DeleteObject(bitmap);
    }
}

TEST_F(ResourceImagesTest, IconsTakeTheNearestImageAtTheSizeAsked) {
    // The colour tells which image was chosen: yellow for the 16-pixel DIB, red for the 32-pixel
    // PNG. At 20 the DIB is nearer, 4 away against 12, and is scaled up, so (10, 10) is yellow.
    // The masked icon is red except for its cut corner, where the blue canvas shows.
    static const struct {
        const char* name;
        WORD id;
        int width;  // -1: LoadIconW
        UINT flags;
        int expectedSize;
        POINT probe;
        COLORREF expected;
    } cases[] = {
        {"small DIB image", kIcon, 16, 0, 16, {3, 3}, kYellow},
        {"large PNG image", kIcon, 32, 0, 32, {3, 3}, kRed},
        {"nearest image scaled", kIcon, 20, 0, 20, {10, 10}, kYellow},
        {"default size", kIcon, 0, LR_DEFAULTSIZE, 32, {3, 3}, kRed},
        {"own size of the image nearest the large size", kIcon, 0, 0, 32, {3, 3}, kRed},
        {"LoadIconW", kIcon, -1, 0, 32, {3, 3}, kRed},
        {"shared is a plain load", kIcon, 16, LR_SHARED, 16, {3, 3}, kYellow},
        {"AND mask cuts the corner", kMaskedIcon, 0, 0, 4, {0, 0}, kBlue},
        {"AND mask keeps the rest", kMaskedIcon, 0, 0, 4, {1, 0}, kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HICON icon = c.width < 0 ? LoadIconW(module_, MAKEINTRESOURCEW(c.id))
                                 : static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(c.id), IMAGE_ICON, c.width,
                                                                 c.width, c.flags));
        ASSERT_NE(icon, nullptr);
        SIZE size{};
        ASSERT_TRUE(qv::IconSize(icon, &size));
        EXPECT_EQ(size.cx, c.expectedSize);
        EXPECT_EQ(size.cy, c.expectedSize);
        EXPECT_EQ(IconPixelOverBlue(icon, c.probe.x, c.probe.y), c.expected);
        // The icons from LoadIconW and LR_SHARED must be destroyed like the rest, or the count in
        // TearDown would not match.
        EXPECT_TRUE(DestroyIcon(icon));
    }
}

TEST_F(ResourceImagesTest, FailuresSayWhy) {
    // The cases keep a name that isn't in the container apart from an entry that is found but
    // can't be parsed: 999 gives the name error, the shortened directory the data error.
    static const struct {
        const char* name;
        WORD id;
        UINT type;
        UINT flags;
        DWORD error;
    } cases[] = {
        {"no such bitmap", 999, IMAGE_BITMAP, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"no such icon", 999, IMAGE_ICON, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"directory cut short", kBrokenIcon, IMAGE_ICON, 0, ERROR_INVALID_DATA},
        {"files are not read", kIcon, IMAGE_ICON, LR_LOADFROMFILE, ERROR_NOT_SUPPORTED},
        {"cursors are not offered", kIcon, 2, 0, ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that an error left by the one before can't pass for this
        // one's.
        SetLastError(0);
        EXPECT_EQ(LoadImageW(module_, MAKEINTRESOURCEW(c.id), c.type, 16, 16, c.flags), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Resources are looked up by type and name together; 200 exists only as a group icon, so a
    // search among the bitmaps fails.
    EXPECT_EQ(LoadBitmapW(module_, MAKEINTRESOURCEW(kIcon)), nullptr) << "an icon is no bitmap";
}

}  // namespace
