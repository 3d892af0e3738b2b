/*
 * Composes pictures from window layers built by hand, with no live window involved, and reads the
 * result back pixel by pixel. The fixture starts GDI+ and supplies a small balloon as a tree of
 * layers; the tests compose it over a desktop colour, save it as a file, or draw on a bare surface
 * through its DC. Surfaces are held by shared pointers, while DCs, brushes and bitmaps must be
 * freed by hand. The fixture compares the GDI object count before and after, so a handle left
 * behind fails its test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "picture_probe.h"
#include "temp_machine_root.h"
#include "win/detail/window_picture.h"
#include "win/gdiplus.h"
#include "win/utf.h"

using namespace qv::detail;

namespace {

constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kDesktop = RGB(0, 99, 177);
constexpr int kMargin = 8;

class WindowPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before GDI+ starts and compared after it shuts down, so objects GDI+ itself
        // holds do not upset the balance.
        gdiObjects_ = GetGuiResources(nullptr, GR_GDIOBJECTS);
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override {
        Gdiplus::GdiplusShutdown(token_);
        EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), gdiObjects_);
    }

    // A 40 x 30 balloon: magenta all round a red body, with a green child.
    PictureLayer Balloon() {
        PictureLayer window;
        window.surface = MakeWindowSurface(40, 30, kKey);
        window.rect = RECT{100, 200, 140, 230};
        Paint(window.surface, RECT{10, 10, 30, 20}, kRed);
        PictureLayer button;
        button.surface = MakeWindowSurface(6, 6, kGreen);
        // Counted from the parent's corner, not from the screen: the probe at (3, 3) finds this
        // child although the window sits at (100, 200).
        button.rect = RECT{2, 2, 8, 8};
        window.children.push_back(button);
        return window;
    }

    static void Paint(const std::shared_ptr<WindowSurface>& surface, RECT r, COLORREF colour) {
        HDC dc = CreateWindowSurfaceDC(surface, POINT{0, 0}, nullptr);
        HBRUSH brush = CreateSolidBrush(colour);
        // The brush is passed in and never selected into the DC, so it can be deleted while the DC
        // still exists.
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        DeleteDC(dc);
    }

    ULONG_PTR token_ = 0;
    DWORD gdiObjects_ = 0;
};

TEST_F(WindowPictureTest, LayeredWindowIsComposedOverTheDesktop) {
    static const struct {
        const char* name;
        bool keyed;
        BYTE alpha;
        bool region;
        qv::test::PictureProbe probe;
        // Allowed difference per colour channel. Red at alpha 128 over the desktop gives green 99
        // * 127 / 255 = 49.3 and blue 177 * 127 / 255 = 88.2, so rounding needs some room.
        int tolerance;
    } cases[] = {
        {"key shows the desktop", true, 255, false, {0, 0, kDesktop}, 0},
        {"without a key the magenta stays", false, 255, false, {0, 0, kKey}, 0},
        {"body", true, 255, false, {15, 15, kRed}, 0},
        {"child on top", true, 255, false, {3, 3, kGreen}, 0},
        {"half transparent body", true, 128, false, {15, 15, RGB(128, 50, 89)}, 2},
        {"region cuts the body", true, 255, true, {25, 15, kDesktop}, 0},
        {"region keeps the rest", true, 255, true, {15, 15, kRed}, 0},
        {"margin", true, 255, false, {-kMargin, -kMargin, kDesktop}, 0},
    };
    qv::test::CheckPictureProbes(cases, kMargin, [&](const auto& c, std::vector<std::uint8_t>& png) {
        PictureLayer window = Balloon();
        if (c.keyed) window.colourKey = kKey;
        window.alpha = c.alpha;
        // Keeps x below 20 while the body runs from 10 to 30, so the probe at 25 falls through to
        // the desktop and the one at 15 stays red.
        if (c.region) window.region = RECT{0, 0, 20, 30};
        return ComposeWindowPicture(window, PictureOptions{kDesktop, kMargin}, png);
    });
}

TEST_F(WindowPictureTest, PictureIsWrittenAsAFile) {
    qv::test::TempMachineRoot root;
    PictureLayer window = Balloon();
    window.colourKey = kKey;
    std::string path = root.path() + "/balloon.png";
    ASSERT_TRUE(SaveWindowPicture(window, PictureOptions{}, qv::ToUtf16(path)));
    // A PNG signature alone is 8 bytes, so the file must hold more than that.
    EXPECT_GT(std::filesystem::file_size(path), 8u);
    // Saving does not create missing folders; it fails and leaves nothing behind.
    EXPECT_FALSE(SaveWindowPicture(window, PictureOptions{}, qv::ToUtf16(root.path() + "/missing/balloon.png")));
    EXPECT_FALSE(std::filesystem::exists(root.path() + "/missing/balloon.png"));
    // A layer without a surface has nothing to compose.
    PictureLayer empty;
    std::vector<std::uint8_t> png;
    EXPECT_FALSE(ComposeWindowPicture(empty, PictureOptions{}, png));
}

TEST_F(WindowPictureTest, SurfaceDcsDrawAtTheirOriginWithinTheirClip) {
    auto surface = MakeWindowSurface(10, 10, RGB(255, 255, 255));
    RECT clip{2, 2, 6, 6};
    // The origin moves the drawing, but the clip stays in surface coordinates: black covers 2 to
    // 5. Counted from the origin it would begin at 4 and leave (2, 2) white.
    HDC dc = CreateWindowSurfaceDC(surface, POINT{2, 2}, &clip);
    RECT all{0, 0, 100, 100};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0)) << "(0, 0) is the origin";
    // The refused bitmap was never selected, so it still belongs to the test.
    HBITMAP other = CreateBitmap(1, 1, 1, 32, nullptr);
    EXPECT_EQ(SelectObject(dc, other), nullptr) << "a window DC keeps its surface";
    DeleteObject(other);
    DeleteDC(dc);
    EXPECT_EQ(WindowSurfacePixel(*surface, 1, 1), RGB(255, 255, 255));
    EXPECT_EQ(WindowSurfacePixel(*surface, 2, 2), RGB(0, 0, 0));
    EXPECT_EQ(WindowSurfacePixel(*surface, 5, 5), RGB(0, 0, 0));
    EXPECT_EQ(WindowSurfacePixel(*surface, 6, 6), RGB(255, 255, 255));

    // Wider but lower: the overlap keeps its pixels and only the new columns 10 and 11 take the
    // fill colour.
    auto bigger = ResizeWindowSurface(surface, 12, 4, RGB(1, 2, 3));
    EXPECT_EQ(WindowSurfaceSize(*bigger).cx, 12);
    EXPECT_EQ(WindowSurfacePixel(*bigger, 2, 2), RGB(0, 0, 0)) << "kept";
    EXPECT_EQ(WindowSurfacePixel(*bigger, 11, 0), RGB(1, 2, 3)) << "new";
    // An unchanged size hands back the same surface, not a copy.
    EXPECT_EQ(ResizeWindowSurface(bigger, 12, 4, 0), bigger);

    HDC screen = CreateScreenDC();
    // Takes its depth from the DC. A fresh memory DC holds a monochrome bitmap, which is why a
    // screen DC is needed here.
    HBITMAP compatible = CreateCompatibleBitmap(screen, 4, 4);
    BITMAP bm{};
    GetObjectW(compatible, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32) << "the screen is colour";
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    DeleteObject(compatible);
    DeleteDC(screen);
}

}  // namespace
