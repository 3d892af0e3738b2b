// The image helpers of the product resource library: a PNG resource through
// a global memory stream into a GDI+ bitmap, then DIB and mask bitmaps of it.
#include <gtest/gtest.h>

#include <vector>

#include "png_pictures.h"
#include "resource_files.h"
#include "temp_machine_root.h"
#include "utilities/qv_product_resources.h"
#include "win/detail/resource_container.h"
#include "win/global_memory.h"
#include "win/resource.h"
#include "win/utf.h"
#include "win/window.h"

namespace {

using qv::resource::ResourceKey;
using Bytes = std::vector<std::uint8_t>;

constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kWidth = 6, kHeight = 4;
constexpr UINT kFrame = 1127;
constexpr UINT kNotPng = 1128;

// PNG bytes: magenta in the left half, red in the right.
Bytes FramePng() {
    // The right edge of a RECT is exclusive and kWidth / 2 is 3, so columns 0 to 2 get the key
    // colour and columns 3 to 5 get red.
    return qv::test::PngOfFills({{RECT{0, 0, kWidth / 2, kHeight}, kKey},  //
                                 {RECT{kWidth / 2, 0, kWidth, kHeight}, kRed}});
}

// Reads one pixel through a memory DC of its own. The bitmap must not be selected into another DC
// at the time, since GDI allows one at a time, and it is taken out again before the DC is deleted.
COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF got = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return got;
}

// Every test here is also a leak check: the counts of GDI objects and global memory blocks taken
// before it must be the same again after it.
class ProductImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both counts are taken before GDI+ starts and the library is loaded, so whatever these
        // two hold has to be given back as well.
        gdiObjects_ = GetGuiResources(nullptr, GR_GDIOBJECTS);
        blocks_ = qv::LiveGlobalBlockCount();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
        const std::string path = root_.path() + "/ProductResources.dll";
        // Both resources have the type PNG. The second holds plain text, so it is found by type
        // and id and fails only when it is decoded.
        qv::test::WriteContainerFile(path, {
            {ResourceKey::Text(u"PNG"), ResourceKey::Number(kFrame), FramePng()},
            {ResourceKey::Text(u"PNG"), ResourceKey::Number(kNotPng), {'n', 'o', 't', ' ', 'p', 'n', 'g'}},
        });
        module_ = LoadLibraryW(qv::ToUtf16(path).c_str());
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        FreeLibrary(module_);
        Gdiplus::GdiplusShutdown(token_);
        // Compared last, after the library and GDI+ are gone, as either may hold objects until
        // then.
        EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), gdiObjects_);
        EXPECT_EQ(qv::LiveGlobalBlockCount(), blocks_);
    }

    qv::test::TempMachineRoot root_;
    HMODULE module_ = nullptr;
    ULONG_PTR token_ = 0;
    DWORD gdiObjects_ = 0;
    std::size_t blocks_ = 0;
};

// Follows one picture through the helpers: load it, draw it into a DIB section, then split that
// into a mask and an image. CreateMaskBitmap also changes the DIB it is given, turning the key
// pixels black.
TEST_F(ProductImagesTest, PngStreamBecomesDibAndMask) {
    Gdiplus::Bitmap* image = nullptr;
    HGLOBAL memory = nullptr;
    ASSERT_TRUE(CQVProductResources::LoadPngStream(kFrame, u"PNG", module_, &image, &memory));
    ASSERT_NE(image, nullptr);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(image->GetWidth(), static_cast<UINT>(kWidth));
    EXPECT_EQ(image->GetHeight(), static_cast<UINT>(kHeight));

    HDC screen = GetDC(nullptr);
    // The rectangle is away from the origin to show that the size comes from differences: 16 - 10
    // = 6 wide and 24 - 20 = 4 high.
    HBITMAP dib = CQVProductResources::CreateRectDIBSection(screen, RECT{10, 20, 10 + kWidth, 20 + kHeight});
    ReleaseDC(nullptr, screen);
    ASSERT_NE(dib, nullptr);
    DIBSECTION section{};
    // GetObject fills a whole DIBSECTION only for a DIB section; for an ordinary bitmap it returns
    // the smaller size of a BITMAP.
    ASSERT_EQ(GetObjectW(dib, sizeof(section), &section), static_cast<int>(sizeof(section)));
    EXPECT_EQ(section.dsBm.bmWidth, kWidth);
    EXPECT_EQ(section.dsBm.bmHeight, kHeight);
    EXPECT_EQ(section.dsBmih.biBitCount, 24);
    {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, dib);
        Gdiplus::Graphics graphics(dc);
        EXPECT_EQ(graphics.DrawImage(image, 0, 0), Gdiplus::Ok);
        // The DIB has to leave this DC before CreateMaskBitmap is called, which returns null for a
        // bitmap that is selected elsewhere.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    // The caller owns both results. The bitmap goes first, because GDI+ needs the stream, and so
    // the memory under it, for as long as the bitmap lives.
    delete image;
    GlobalFree(memory);

    HBITMAP mask = CQVProductResources::CreateMaskBitmap(dib, kKey);
    ASSERT_NE(mask, nullptr);
    BITMAP maskInfo{};
    GetObjectW(mask, sizeof(maskInfo), &maskInfo);
    EXPECT_EQ(maskInfo.bmBitsPixel, 1);
    // The points lie on both sides of the colour border: x = 2 is the last key column and x = 3
    // the first red one.
    static const struct {
        const char* name;
        int x, y;
        COLORREF mask, image;
    } cases[] = {
        {"key: set in the mask, black in the image", 0, 0, kWhite, kBlack},
        {"key at the far corner", kWidth / 2 - 1, kHeight - 1, kWhite, kBlack},
        {"body: clear in the mask, kept", kWidth / 2, 0, kBlack, kRed},
        {"body at the far corner", kWidth - 1, kHeight - 1, kBlack, kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PixelOf(mask, c.x, c.y), c.mask);
        EXPECT_EQ(PixelOf(dib, c.x, c.y), c.image);
    }
    DeleteObject(mask);
    DeleteObject(dib);
}

TEST_F(ProductImagesTest, FailedLoadsLeaveNothingBehind) {
    static const struct {
        const char* name;
        bool module;
        UINT id;
        const char16_t* type;
    } cases[] = {
        {"no library", false, kFrame, u"PNG"},
        {"no such id", true, 4242, u"PNG"},
        {"other type", true, kFrame, u"GIF"},
        {"not a PNG", true, kNotPng, u"PNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both results start as a non-null value, so finding null afterwards proves that a failed
        // load clears them. Memory left allocated would show in TearDown.
        Gdiplus::Bitmap* image = reinterpret_cast<Gdiplus::Bitmap*>(1);
        HGLOBAL memory = reinterpret_cast<HGLOBAL>(1);
        EXPECT_FALSE(CQVProductResources::LoadPngStream(c.id, c.type, c.module ? module_ : nullptr, &image, &memory));
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(memory, nullptr);
    }
}

TEST_F(ProductImagesTest, BitmapHelpersRefuseWhatTheyCannotMake) {
    // Left and right are both 5, so the rectangle is 4 high but has no width.
    EXPECT_EQ(CQVProductResources::CreateRectDIBSection(nullptr, RECT{5, 5, 5, 9}), nullptr);
    EXPECT_EQ(CQVProductResources::CreateMaskBitmap(nullptr, kKey), nullptr);
    // A valid bitmap, so its being selected into a DC is the sole reason for the refusal below.
    HBITMAP held = CreateBitmap(2, 2, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, held);
    EXPECT_EQ(CQVProductResources::CreateMaskBitmap(held, kKey), nullptr) << "selected elsewhere";
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(held);
}

}  // namespace
