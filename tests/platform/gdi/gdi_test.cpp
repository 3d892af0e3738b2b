/*
 * Draws into memory bitmaps and reads single pixels back, so the GDI calls are checked without a
 * window. Canvas pairs a memory DC with a selected bitmap, and the GdiTest fixture compares the
 * number of live GDI objects before and after a test, so a test has to delete what it creates. The
 * tests cover raster operations, the memory layout of DIB sections, lines, edges and regions, then
 * object lifetime, refused arguments and device capabilities. The last part builds packed DIBs
 * byte by byte, turns them into bitmaps and checks that malformed ones are refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "win/desktop.h"
#include "win/gdi.h"

namespace {

// A memory DC with its own bitmap selected; restores and frees both.
class Canvas {
public:
    Canvas(int width, int height, bool monochrome = false) {
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = monochrome ? CreateBitmap(width, height, 1, 1, nullptr) : CreateBitmap(width, height, 1, 32, nullptr);
        // SelectObject returns the bitmap the DC started with; it is kept because the destructor
        // has to put it back.
        old_ = SelectObject(dc_, bitmap_);
    }
    // Takes ownership: the bitmap is deleted together with the Canvas, so the caller must not
    // delete it. It must not be selected into another DC either, or the selection fails.
    Canvas(HBITMAP adopted) : bitmap_(adopted) {
        dc_ = CreateCompatibleDC(nullptr);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~Canvas() {
        // Has to come first: a bitmap that is still selected is not deleted, and the fixture would
        // then report it as a leak.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    // The rectangle is far larger than the canvases used here; drawing is clipped to the bitmap,
    // so no size has to be passed.
    void Fill(COLORREF colour) { Fill(RECT{0, 0, 10000, 10000}, colour); }
    // The right and bottom edges are not painted, so RECT{1, 0, 3, 1} fills the pixels x 1 and 2
    // of row 0.
    void Fill(RECT r, COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc_, &r, brush);
        DeleteObject(brush);
    }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

DWORD Live() { return GetGuiResources(nullptr, GR_GDIOBJECTS); }

// The count is compared with a baseline rather than with zero, since objects made before the test
// may still be alive. Canvas objects local to a test body are destroyed before TearDown runs and
// so do not show. A test left early by an ASSERT may report a leak on top of its own failure.
class GdiTest : public ::testing::Test {
protected:
    void SetUp() override { baseline_ = Live(); }
    void TearDown() override { EXPECT_EQ(Live(), baseline_) << "GDI objects leaked by the test"; }
    DWORD baseline_ = 0;
};

TEST_F(GdiTest, RasterOperationsCombineSourceAndDestinationBits) {
    // The operations work bit by bit on each colour channel. SRCERASE combines the source with the
    // inverted destination: for red, 0xFF and not 0x0F gives 0xF0. DSTINVERT, BLACKNESS and
    // WHITENESS ignore the source, which their rows still fill with a different colour.
    static const struct {
        const char* name;
        DWORD rop;
        COLORREF source;
        COLORREF dest;
        COLORREF expected;
    } cases[] = {
        {"SRCCOPY", SRCCOPY, RGB(0x12, 0x34, 0x56), RGB(0xF0, 0xF0, 0xF0), RGB(0x12, 0x34, 0x56)},
        {"SRCAND", SRCAND, RGB(0x0F, 0xF0, 0xFF), RGB(0xFF, 0x3C, 0x00), RGB(0x0F, 0x30, 0x00)},
        {"SRCPAINT", SRCPAINT, RGB(0x0F, 0xF0, 0x00), RGB(0xF0, 0x0C, 0x01), RGB(0xFF, 0xFC, 0x01)},
        {"SRCINVERT", SRCINVERT, RGB(0xFF, 0x0F, 0x00), RGB(0x0F, 0x0F, 0xAA), RGB(0xF0, 0x00, 0xAA)},
        {"SRCERASE", SRCERASE, RGB(0xFF, 0xFF, 0x00), RGB(0x0F, 0xF0, 0xFF), RGB(0xF0, 0x0F, 0x00)},
        {"NOTSRCCOPY", NOTSRCCOPY, RGB(0xFF, 0x00, 0x0F), RGB(1, 2, 3), RGB(0x00, 0xFF, 0xF0)},
        {"DSTINVERT", DSTINVERT, RGB(1, 2, 3), RGB(0xFF, 0x00, 0x0F), RGB(0x00, 0xFF, 0xF0)},
        {"BLACKNESS", BLACKNESS, RGB(1, 2, 3), RGB(9, 9, 9), RGB(0, 0, 0)},
        {"WHITENESS", WHITENESS, RGB(1, 2, 3), RGB(9, 9, 9), RGB(255, 255, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas source(4, 4), dest(4, 4);
        source.Fill(c.source);
        dest.Fill(c.dest);
        // The 2 x 2 block at (1, 1) covers the pixels up to (2, 2), so the corners (0, 0) and (3,
        // 3) of the 4 x 4 canvas must keep the old colour.
        ASSERT_TRUE(BitBlt(dest.dc(), 1, 1, 2, 2, source.dc(), 0, 0, c.rop));
        EXPECT_EQ(GetPixel(dest.dc(), 1, 1), c.expected);
        EXPECT_EQ(GetPixel(dest.dc(), 2, 2), c.expected);
        EXPECT_EQ(GetPixel(dest.dc(), 0, 0), c.dest) << "outside the block";
        EXPECT_EQ(GetPixel(dest.dc(), 3, 3), c.dest) << "outside the block";
    }
}

TEST_F(GdiTest, MonochromeAndColourConvertThroughTheDcColours) {
    const COLORREF key = RGB(255, 0, 255);
    Canvas colour(2, 1), mono(2, 1, true);
    colour.Fill(RECT{0, 0, 1, 1}, key);
    colour.Fill(RECT{1, 0, 2, 1}, RGB(10, 20, 30));

    // Colour to mono: the source background colour becomes white.
    SetBkColor(colour.dc(), key);
    ASSERT_TRUE(BitBlt(mono.dc(), 0, 0, 2, 1, colour.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mono.dc(), 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(mono.dc(), 1, 0), RGB(0, 0, 0));

    // Mono to colour: black takes the text colour, white the background colour.
    Canvas out(2, 1);
    // The colours are those of the destination DC here, while the conversion to monochrome above
    // used the background colour of the source DC.
    SetTextColor(out.dc(), RGB(1, 2, 3));
    SetBkColor(out.dc(), RGB(4, 5, 6));
    ASSERT_TRUE(BitBlt(out.dc(), 0, 0, 2, 1, mono.dc(), 0, 0, SRCCOPY));
    // The first transfer left mono with white at x 0 and black at x 1, so the background colour
    // comes first and the text colour second.
    EXPECT_EQ(GetPixel(out.dc(), 0, 0), RGB(4, 5, 6));
    EXPECT_EQ(GetPixel(out.dc(), 1, 0), RGB(1, 2, 3));
}

TEST_F(GdiTest, MaskAndImageDrawTransparentlyOverABackground) {
    const COLORREF key = RGB(255, 0, 255);
    const COLORREF ink = RGB(200, 30, 40);
    const COLORREF background = RGB(0, 128, 255);
    Canvas image(4, 1), mask(4, 1, true), screen(4, 1);
    image.Fill(key);
    image.Fill(RECT{1, 0, 3, 1}, ink);
    screen.Fill(background);

    // The mask: key pixels white; then the image's key pixels turned black.
    SetBkColor(image.dc(), key);
    // The image is key, ink, ink, key, so the mask becomes white, black, black, white.
    BitBlt(mask.dc(), 0, 0, 4, 1, image.dc(), 0, 0, SRCCOPY);
    // Going back to colour, white in the mask becomes the background colour set above, the key,
    // and black becomes the default black text colour. Key XOR key is 0 and ink XOR 0 is ink, so
    // one SetBkColor serves both transfers.
    BitBlt(image.dc(), 0, 0, 4, 1, mask.dc(), 0, 0, SRCINVERT);
    EXPECT_EQ(GetPixel(image.dc(), 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(image.dc(), 1, 0), ink);

    // AND comes before OR. The mask's black pixels clear x 1 and 2 of the screen and its white
    // ones keep the background; the OR then adds ink where the screen is black. In the other order
    // the AND would wipe out the ink just drawn.
    BitBlt(screen.dc(), 0, 0, 4, 1, mask.dc(), 0, 0, SRCAND);
    BitBlt(screen.dc(), 0, 0, 4, 1, image.dc(), 0, 0, SRCPAINT);
    const COLORREF expected[] = {background, ink, ink, background};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(screen.dc(), x, 0), expected[x]) << "x " << x;
}

TEST_F(GdiTest, TransparentBltSkipsTheKeyAndStretches) {
    const COLORREF key = RGB(255, 0, 255);
    Canvas source(2, 1), dest(4, 2);
    source.Fill(RECT{0, 0, 1, 1}, key);
    source.Fill(RECT{1, 0, 2, 1}, RGB(1, 1, 1));
    dest.Fill(RGB(50, 60, 70));
    // Doubling both directions makes a 2 x 2 block of each source pixel: x 0 and 1 come from the
    // key and keep the destination, x 2 and 3 come from the second pixel.
    ASSERT_TRUE(TransparentBlt(dest.dc(), 0, 0, 4, 2, source.dc(), 0, 0, 2, 1, key));
    const COLORREF expected[] = {RGB(50, 60, 70), RGB(50, 60, 70), RGB(1, 1, 1), RGB(1, 1, 1)};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(dest.dc(), x, y), expected[x]) << x << "," << y;
}

TEST_F(GdiTest, BlockTransferWithinOneBitmapReadsTheSourceFirst) {
    Canvas c(4, 1);
    c.Fill(RECT{0, 0, 1, 1}, RGB(1, 0, 0));
    c.Fill(RECT{1, 0, 2, 1}, RGB(2, 0, 0));
    c.Fill(RECT{2, 0, 4, 1}, RGB(3, 0, 0));
    // Source and destination overlap by two pixels. The row 1, 2, 3, 3 must become 1, 1, 2, 3; a
    // plain copy from left to right would read pixels it had already overwritten and give 1, 1, 1,
    // 1.
    ASSERT_TRUE(BitBlt(c.dc(), 1, 0, 3, 1, c.dc(), 0, 0, SRCCOPY));
    const COLORREF expected[] = {RGB(1, 0, 0), RGB(1, 0, 0), RGB(2, 0, 0), RGB(3, 0, 0)};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(c.dc(), x, 0), expected[x]);
}

TEST_F(GdiTest, DibSectionBitsFollowGdiDrawingAndTheOtherWay) {
    static const struct {
        WORD bitCount;
        LONG height;  // negative: top-down
    } cases[] = {{24, 2}, {24, -2}, {32, 2}, {32, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits, height " << c.height);
        BITMAPINFO info{};
        info.bmiHeader.biWidth = 3;
        info.bmiHeader.biHeight = c.height;
        info.bmiHeader.biBitCount = c.bitCount;
        void* raw = nullptr;
        HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
        ASSERT_NE(dib, nullptr);
        ASSERT_NE(raw, nullptr);
        auto* bits = static_cast<BYTE*>(raw);
        int bytes = c.bitCount / 8;
        // DIB rows are rounded up to a multiple of four bytes. Three pixels of 24 bits take 9
        // bytes and are padded to 12; at 32 bits they take exactly 12.
        int stride = ((3 * c.bitCount + 31) / 32) * 4;
        int topRow = c.height < 0 ? 0 : 1;  // memory row of the picture's top line

        // The Canvas now owns the DIB section, so bits may be used only until the end of this pass
        // of the loop.
        Canvas canvas(dib);
        canvas.Fill(RECT{0, 0, 1, 1}, RGB(0x11, 0x22, 0x33));
        // A pixel lies in memory as blue, green, red, the reverse of the order of RGB(), so 0x33
        // comes first.
        const BYTE* top = bits + stride * topRow;
        EXPECT_EQ(top[0], 0x33);
        EXPECT_EQ(top[1], 0x22);
        EXPECT_EQ(top[2], 0x11);

        // The last pixel of the picture's bottom line. For 24 bits and height 2 the top line is
        // memory row 1, so this is row 0 at byte 6. Written straight into memory, it must show up
        // in GetPixel.
        BYTE* bottom = bits + stride * (1 - topRow) + 2 * bytes;
        bottom[0] = 0x44;
        bottom[1] = 0x55;
        bottom[2] = 0x66;
        EXPECT_EQ(GetPixel(canvas.dc(), 2, 1), RGB(0x66, 0x55, 0x44));

        DIBSECTION ds{};
        ASSERT_EQ(GetObjectW(dib, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
        EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bitCount);
        EXPECT_EQ(ds.dsBm.bmWidthBytes, stride);
        EXPECT_EQ(ds.dsBm.bmBits, raw);
        // The sign of the height is kept, so a caller can still tell a top-down section from a
        // bottom-up one.
        EXPECT_EQ(ds.dsBmih.biHeight, c.height);
    }
}

TEST_F(GdiTest, BitmapsDescribeThemselves) {
    HDC screenCompatible = CreateCompatibleDC(nullptr);
    HBITMAP colour = CreateBitmap(10, 3, 1, 32, nullptr);
    HBITMAP mono = CreateBitmap(10, 3, 1, 1, nullptr);
    // A memory DC starts with a 1 x 1 monochrome bitmap: compatible with it is monochrome.
    HBITMAP compatibleWithFreshDc = CreateCompatibleBitmap(screenCompatible, 10, 3);
    // With a 32-bit bitmap selected, the same DC now yields colour bitmaps: compatibility follows
    // the current selection and is not fixed when the DC is made.
    HGDIOBJ old = SelectObject(screenCompatible, colour);
    HBITMAP compatibleWithColourDc = CreateCompatibleBitmap(screenCompatible, 10, 3);
    // Deselects the colour bitmap, as the deletion at the end would otherwise be refused.
    SelectObject(screenCompatible, old);

    static const struct {
        const char* name;
        HBITMAP* bitmap;
        WORD bitsPixel;
        // Rows of these bitmaps are rounded to two bytes, not four as in a DIB: 10 monochrome
        // pixels need 10 bits and take 2 bytes, 10 colour pixels take 40.
        LONG widthBytes;
    } cases[] = {
        {"colour", &colour, 32, 40},
        {"mono", &mono, 1, 2},
        {"compatible with a fresh DC", &compatibleWithFreshDc, 1, 2},
        {"compatible with a colour DC", &compatibleWithColourDc, 32, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BITMAP bm{};
        ASSERT_EQ(GetObjectW(*c.bitmap, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
        EXPECT_EQ(bm.bmWidth, 10);
        EXPECT_EQ(bm.bmHeight, 3);
        EXPECT_EQ(bm.bmBitsPixel, c.bitsPixel);
        EXPECT_EQ(bm.bmWidthBytes, c.widthBytes);
        // Unlike a DIB section, these bitmaps give out no pointer to their pixels.
        EXPECT_EQ(bm.bmBits, nullptr);
        EXPECT_EQ(GetObjectType(*c.bitmap), static_cast<DWORD>(OBJ_BITMAP));
    }
    for (HBITMAP b : {colour, mono, compatibleWithFreshDc, compatibleWithColourDc}) EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteDC(screenCompatible));
}

TEST_F(GdiTest, MonochromeBitsAreReadMostSignificantFirst) {
    // A set bit is white. The top three bits of 0xA0 are 1, 0, 1 and those of 0x40 are 0, 1, 0;
    // the second byte of each row just fills it up to 16 bits.
    const BYTE bits[] = {0xA0, 0x00, 0x40, 0x00};  // rows of 16 bits: 1010..., 0100...
    Canvas mono(CreateBitmap(3, 2, 1, 1, bits));
    const COLORREF w = RGB(255, 255, 255), b = RGB(0, 0, 0);
    const COLORREF expected[2][3] = {{w, b, w}, {b, w, b}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(GetPixel(mono.dc(), x, y), expected[y][x]) << x << "," << y;
    // SetPixel returns the colour really stored, not the one asked for, so dark grey comes back as
    // black.
    EXPECT_EQ(SetPixel(mono.dc(), 0, 0, RGB(30, 30, 30)), b) << "nearest of black and white";
    EXPECT_EQ(SetPixel(mono.dc(), 1, 0, RGB(200, 200, 200)), w);
}

TEST_F(GdiTest, LinesStopBeforeTheirEndPoint) {
    Canvas c(6, 6);
    c.Fill(RGB(255, 255, 255));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(c.dc(), pen);
    POINT previous{};
    MoveToEx(c.dc(), 1, 1, nullptr);
    ASSERT_TRUE(LineTo(c.dc(), 4, 1));
    // Starts where the previous line ended. (4, 1) was left out by the first line and is painted
    // by this one, while (4, 4) stays white because nothing continues from it.
    ASSERT_TRUE(LineTo(c.dc(), 4, 4));
    // The last argument receives the position before the move, which shows that LineTo moves to
    // its end point even though it does not paint it.
    MoveToEx(c.dc(), 0, 0, &previous);
    EXPECT_EQ(previous.x, 4);
    EXPECT_EQ(previous.y, 4);
    static const struct {
        int x, y;
        bool red;
    } probes[] = {{1, 1, true}, {3, 1, true}, {4, 1, true}, {4, 3, true}, {4, 4, false}, {0, 1, false}, {2, 2, false}};
    for (const auto& p : probes)
        EXPECT_EQ(GetPixel(c.dc(), p.x, p.y), p.red ? RGB(255, 0, 0) : RGB(255, 255, 255)) << p.x << "," << p.y;
    SelectObject(c.dc(), old);
    DeleteObject(pen);
}

TEST_F(GdiTest, WidePenCoversItsWidth) {
    Canvas c(8, 8);
    c.Fill(RGB(255, 255, 255));
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(c.dc(), pen);
    MoveToEx(c.dc(), 2, 4, nullptr);
    LineTo(c.dc(), 6, 4);
    EXPECT_EQ(GetPixel(c.dc(), 3, 4), RGB(0, 0, 0));
    // With width 2 the line at y 4 takes in row 5 as well, and row 6 stays white.
    EXPECT_EQ(GetPixel(c.dc(), 3, 5), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc(), 3, 6), RGB(255, 255, 255));
    SelectObject(c.dc(), old);
    DeleteObject(pen);
}

TEST_F(GdiTest, EdgesUseTheThreeDimensionalSystemColours) {
    // In a 10 x 10 rectangle the outer ring is at 0 and 9 and the inner one at 1 and 8. An etched
    // edge is sunken outside and raised inside, so its colours swap between the top and the right
    // side.
    static const struct {
        const char* name;
        UINT edge;
        UINT flags;
        int x, y;
        int colour;  // system colour index
    } cases[] = {
        {"etched right, outer", EDGE_ETCHED, BF_RIGHT, 9, 5, COLOR_3DHIGHLIGHT},
        {"etched right, inner", EDGE_ETCHED, BF_RIGHT, 8, 5, COLOR_3DSHADOW},
        {"etched top, outer", EDGE_ETCHED, BF_TOP, 5, 0, COLOR_3DSHADOW},
        {"etched top, inner", EDGE_ETCHED, BF_TOP, 5, 1, COLOR_3DHIGHLIGHT},
        {"raised left, outer", EDGE_RAISED, BF_RECT, 0, 5, COLOR_3DLIGHT},
        {"raised bottom, outer", EDGE_RAISED, BF_RECT, 5, 9, COLOR_3DDKSHADOW},
        {"sunken bottom, inner", EDGE_SUNKEN, BF_RECT, 5, 8, COLOR_3DLIGHT},
        {"middle", EDGE_SUNKEN, BF_RECT | BF_MIDDLE, 5, 5, COLOR_3DFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(10, 10);
        canvas.Fill(RGB(1, 2, 3));
        RECT r{0, 0, 10, 10};
        ASSERT_TRUE(DrawEdge(canvas.dc(), &r, c.edge, c.flags));
        EXPECT_EQ(GetPixel(canvas.dc(), c.x, c.y), GetSysColor(c.colour));
    }
    Canvas canvas(10, 10);
    RECT r{0, 0, 10, 10};
    // BF_ADJUST shrinks the rectangle to what is left inside the two rings: left goes from 0 to 2,
    // bottom from 10 to 8.
    DrawEdge(canvas.dc(), &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.bottom, 8);
}

TEST_F(GdiTest, FillsAcceptSystemColourIndexesAndHollowBrushes) {
    Canvas c(2, 1);
    RECT left{0, 0, 1, 1}, right{1, 0, 2, 1};
    c.Fill(RGB(7, 7, 7));
    // A system colour index can stand in for a brush when 1 is added to it; without the 1, index 0
    // would look like a null handle.
    EXPECT_EQ(FillRect(c.dc(), &left, reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_WINDOW + 1))), 1);
    // A hollow brush counts as success but paints nothing, so the pixel keeps the earlier fill.
    EXPECT_EQ(FillRect(c.dc(), &right, static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH))), 1);
    EXPECT_EQ(GetPixel(c.dc(), 0, 0), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(GetPixel(c.dc(), 1, 0), RGB(7, 7, 7));
    EXPECT_EQ(FillRect(c.dc(), &left, GetSysColorBrush(COLOR_3DFACE)), 1);
    EXPECT_EQ(GetPixel(c.dc(), 0, 0), GetSysColor(COLOR_3DFACE));
}

TEST_F(GdiTest, ViewportOriginMovesDrawing) {
    Canvas c(4, 4);
    c.Fill(RGB(0, 0, 0));
    SetViewportOrgEx(c.dc(), 2, 1, nullptr);
    c.Fill(RECT{0, 0, 1, 1}, RGB(9, 9, 9));
    // GetPixel takes logical coordinates too. With the origin still at (2, 1), asking for (2, 1)
    // would look at (4, 2), outside the bitmap.
    SetViewportOrgEx(c.dc(), 0, 0, nullptr);
    EXPECT_EQ(GetPixel(c.dc(), 2, 1), RGB(9, 9, 9));
    EXPECT_EQ(GetPixel(c.dc(), 0, 0), RGB(0, 0, 0));
}

TEST_F(GdiTest, ObjectsAreCountedUntilDeleted) {
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HRGN region = CreateRectRgn(0, 0, 5, 5);
    HDC dc = CreateCompatibleDC(nullptr);
    // Brush, pen, region and DC count one each; the bitmap a new DC starts with adds nothing.
    EXPECT_EQ(Live(), baseline_ + 4);
    GetStockObject(BLACK_BRUSH);
    GetSysColorBrush(COLOR_WINDOW);
    EXPECT_EQ(Live(), baseline_ + 4) << "stock objects are not counted";
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH))) << "deleting a stock object is harmless";
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(region));
    // The handle is no longer valid after its first delete, so a repeated one fails instead of
    // lowering the count again.
    EXPECT_FALSE(DeleteObject(brush)) << "second delete";
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
}

TEST_F(GdiTest, ASelectedBitmapIsNeitherDeletedNorSelectedTwice) {
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(first, bitmap);
    ASSERT_NE(old, nullptr);
    // A bitmap can be selected into one DC at a time; the second selection returns null and the
    // first stays as it was.
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(SelectObject(first, old), static_cast<HGDIOBJ>(bitmap));
    EXPECT_TRUE(DeleteObject(bitmap));
    DeleteDC(first);
    DeleteDC(second);
}

TEST_F(GdiTest, DeletingADcReleasesItsSelections) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(1, 1, 1));
    SelectObject(dc, bitmap);
    SelectObject(dc, brush);
    // The saved state refers to the bitmap and the brush as well, so DeleteDC must release that
    // too, or the two deletes below would be refused.
    SaveDC(dc);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteObject(brush));
}

TEST_F(GdiTest, SaveAndRestoreBringBackColoursAndObjects) {
    Canvas c(1, 1);
    HBRUSH brush = CreateSolidBrush(RGB(1, 1, 1));
    SetTextColor(c.dc(), RGB(1, 0, 0));
    HGDIOBJ before = GetCurrentObject(c.dc(), OBJ_BRUSH);
    int saved = SaveDC(c.dc());
    SetTextColor(c.dc(), RGB(2, 0, 0));
    SelectObject(c.dc(), brush);
    ASSERT_TRUE(RestoreDC(c.dc(), saved));
    EXPECT_EQ(GetTextColor(c.dc()), RGB(1, 0, 0));
    EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_BRUSH), before);
    EXPECT_TRUE(DeleteObject(brush)) << "no longer selected";
    // Restoring removes the saved level, so the same number cannot be used twice.
    EXPECT_FALSE(RestoreDC(c.dc(), saved)) << "already restored";
}

TEST_F(GdiTest, InvalidHandlesAndArgumentsFail) {
    HDC bogus = reinterpret_cast<HDC>(static_cast<std::intptr_t>(0x7777));
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(CreateCompatibleDC(bogus), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(BitBlt(bogus, 0, 0, 1, 1, bogus, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(bogus, 0, 0), CLR_INVALID);
    EXPECT_EQ(FillRect(bogus, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    EXPECT_EQ(CreateBitmap(0, 5, 1, 32, nullptr), nullptr);
    // Of the depths tried in this file, CreateBitmap accepts 1 and 32 bits and refuses 8.
    EXPECT_EQ(CreateBitmap(5, 5, 1, 8, nullptr), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, -1, 5), nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 4;
    info.bmiHeader.biBitCount = 8;
    // Starts out non-null so that the check below can see the failed call set it to null.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    Canvas c(2, 2);
    EXPECT_FALSE(BitBlt(c.dc(), 0, 0, 1, 1, c.dc(), 0, 0, 0x00123456)) << "unknown raster operation";
    // Coordinates run from 0 to 1 in this canvas: 2 is one past the right edge and -1 one before
    // the left.
    EXPECT_EQ(GetPixel(c.dc(), 2, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(c.dc(), -1, 0, 0), CLR_INVALID);
}

TEST_F(GdiTest, DeviceCapsReportTheDesktopModel) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    qv::desktop::DesktopSettings screen;
    screen.screenWidth = 1280;
    screen.screenHeight = 800;
    screen.workArea = RECT{0, 0, 1280, 760};
    screen.taskbar = RECT{0, 760, 1280, 800};
    screen.notificationArea = RECT{1100, 760, 1280, 800};
    // Two different values, so that a mix-up of the horizontal and vertical resolution would show.
    screen.dpiX = 120;
    screen.dpiY = 144;
    ASSERT_TRUE(qv::desktop::SetSettings(screen));
    // The DC was made before the settings changed, so the values have to be looked up at each call
    // and not kept in the DC.
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 120);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 144);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1280);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 800);
    // Back to the defaults, as the settings lie outside this DC and would otherwise carry over to
    // later tests.
    qv::desktop::ResetSettings();
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    DeleteDC(dc);
}

TEST_F(GdiTest, RegionsAreRectangles) {
    // The corners are given the wrong way round on purpose: the region sorts them into left 0, top
    // 5, right 10, bottom 20.
    HRGN region = CreateRectRgn(10, 20, 0, 5);
    RECT box{};
    EXPECT_EQ(GetRgnBox(region, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.bottom, 20);
    EXPECT_TRUE(PtInRegion(region, 0, 5));
    // The right edge is outside the region, just as the left and top edges are inside; after the
    // offset by 1 the left edge is 1, so (0, 5) drops out.
    EXPECT_FALSE(PtInRegion(region, 10, 5));
    EXPECT_EQ(OffsetRgn(region, 1, 1), SIMPLEREGION);
    EXPECT_FALSE(PtInRegion(region, 0, 5));
    DeleteObject(region);
}

}  // namespace

namespace {

// A packed DIB of 2 x 2 pixels with the given bit count, rows bottom-up.
std::vector<BYTE> PackedDib(WORD bitCount, std::vector<RGBQUAD> palette, std::vector<BYTE> rows) {
    BITMAPINFOHEADER h;
    h.biWidth = 2;
    h.biHeight = 2;
    h.biBitCount = bitCount;
    // Tells the reader how many palette entries lie between the header and the rows; it is 0 for
    // 24 and 32 bits, where the pixels follow at once.
    h.biClrUsed = static_cast<DWORD>(palette.size());
    std::vector<BYTE> dib(sizeof(h));
    std::memcpy(dib.data(), &h, sizeof(h));
    for (const RGBQUAD& q : palette) dib.insert(dib.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
    // The rows go in unchanged, so the caller must already have padded them to four bytes each.
    dib.insert(dib.end(), rows.begin(), rows.end());
    return dib;
}

TEST_F(GdiTest, PackedDibsOfEveryDepthBecomeBitmaps) {
    // RGBQUAD starts with blue, so the 255 in third place makes red. In the palettes below red is
    // index 0 and blue index 1.
    const RGBQUAD red{0, 0, 255, 0}, blue{255, 0, 0, 0};
    static const COLORREF r = RGB(255, 0, 0), b = RGB(0, 0, 255);
    // The same picture at five depths. At 1 bit the bottom row 0x80 starts with the bits 1, 0,
    // which is blue, red; at 4 bits 0x10 holds the same two indices. At 24 bits a row has 6 bytes
    // of pixels and 2 of padding.
    const struct {
        const char* name;
        std::vector<BYTE> dib;
    } cases[] = {
        // Bottom row first: bottom = (b, r), top = (r, b).
        {"1 bit", PackedDib(1, {red, blue}, {0x80, 0, 0, 0, 0x40, 0, 0, 0})},
        {"4 bits", PackedDib(4, {red, blue}, {0x10, 0, 0, 0, 0x01, 0, 0, 0})},
        {"8 bits", PackedDib(8, {red, blue}, {1, 0, 0, 0, 0, 1, 0, 0})},
        {"24 bits", PackedDib(24, {}, {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0})},
        {"32 bits", PackedDib(32, {}, {255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HBITMAP bitmap = qv::CreateBitmapFromPackedDib(c.dib.data(), c.dib.size());
        ASSERT_NE(bitmap, nullptr);
        Canvas canvas(bitmap);
        EXPECT_EQ(GetPixel(canvas.dc(), 0, 0), r);
        EXPECT_EQ(GetPixel(canvas.dc(), 1, 0), b);
        EXPECT_EQ(GetPixel(canvas.dc(), 0, 1), b);
        EXPECT_EQ(GetPixel(canvas.dc(), 1, 1), r);
    }
}

TEST_F(GdiTest, PackedDibsRoundTripAndMalformedOnesAreRefused) {
    Canvas source(3, 2);
    source.Fill(RECT{0, 0, 1, 1}, RGB(1, 2, 3));
    source.Fill(RECT{2, 1, 3, 2}, RGB(4, 5, 6));
    std::vector<std::uint8_t> dib;
    ASSERT_TRUE(qv::EncodeBitmapAsPackedDib(source.bitmap(), dib));
    Canvas copy(qv::CreateBitmapFromPackedDib(dib.data(), dib.size()));
    EXPECT_EQ(GetPixel(copy.dc(), 0, 0), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(copy.dc(), 2, 1), RGB(4, 5, 6));

    // Two rows of 8 bytes, 6 for the pixels and 2 for padding, so the 16 zero bytes make a
    // complete DIB for the table below to spoil.
    std::vector<BYTE> good = PackedDib(24, {}, std::vector<BYTE>(16, 0));
    // Each row spoils one thing, by cutting the data short or by changing one byte of the header.
    // Offset 4 is the low byte of the width, 14 that of the bit count and 16 that of the
    // compression. Offset 0 means that no byte is changed.
    const struct {
        const char* name;
        std::size_t cut;  // bytes kept
        std::size_t offset;
        BYTE value;
    } bad[] = {
        {"short header", 20, 0, 0},
        {"rows missing", good.size() - 1, 0, 0},
        {"compressed", good.size(), 16, 1},
        {"16 bits", good.size(), 14, 16},
        {"no width", good.size(), 4, 0},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> dibBad(good.begin(), good.begin() + c.cut);
        if (c.offset) dibBad[c.offset] = c.value;
        EXPECT_EQ(qv::CreateBitmapFromPackedDib(dibBad.data(), dibBad.size()), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
}

}  // namespace
