/*
 * Exercises the GDI+ interface against plain GDI: text is measured and drawn, images are decoded
 * from streams and blended, and the outcome is read back from memory DCs. The fixture holds a GDI+
 * start-up around each of its tests and checks that neither GDI objects nor global memory blocks
 * are left over. Canvas supplies a white drawing target. Text runs through one of two engines:
 * Pango with installed fonts, where results are checked within bounds, or fixed metrics, where
 * they are exact. The last test stands outside the fixture because it controls start-up itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "win/gdiplus.h"

using namespace Gdiplus;

namespace {

class GdiplusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both counts are taken before start-up and compared after shutdown, so a test must
        // release its own objects but not those GDI+ keeps while running.
        gdiObjects_ = GetGuiResources(nullptr, GR_GDIOBJECTS);
        blocks_ = qv::LiveGlobalBlockCount();
        GdiplusStartupInput input;
        ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
    }
    void TearDown() override {
        // The engine is a process-wide choice. Tests that switch to fixed metrics do not switch
        // back, so without this the next test would not see real fonts.
        qv::SetTextEngine(qv::TextEngine::Pango);
        GdiplusShutdown(token_);
        EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), gdiObjects_) << "GDI objects leaked";
        EXPECT_EQ(qv::LiveGlobalBlockCount(), blocks_) << "global blocks leaked";
    }
    ULONG_PTR token_ = 0;
    DWORD gdiObjects_ = 0;
    std::size_t blocks_ = 0;
};

// A memory DC with a white colour bitmap.
class Canvas {
public:
    // The bitmap is selected for the whole life of the canvas, and the one it replaces is kept for
    // the destructor. White matters: Ink counts every other colour as drawn.
    Canvas(int width, int height) : width_(width), height_(height) {
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateBitmap(width, height, 1, 32, nullptr);
        old_ = SelectObject(dc_, bitmap_);
        RECT all{0, 0, width, height};
        FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~Canvas() {
        // A bitmap should not be deleted while a DC holds it, so the old one goes back in first.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    // Bounding box of every pixel that is not white; empty when none.
    RECT Ink() const {
        // Starts inside out, so the first coloured pixel sets all four edges. A single pixel at
        // (3, 4) gives {3, 4, 4, 5}, with right and bottom exclusive. With no ink the box stays
        // inside out, left beyond right, and callers test for that.
        RECT r{width_, height_, 0, 0};
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (GetPixel(dc_, x, y) != RGB(255, 255, 255)) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

std::string Resolved(const FontFamily& family) { return family.Resolved(); }

TEST_F(GdiplusTest, FamiliesResolveToInstalledFontsOrAreNotFound) {
    static const struct {
        const char16_t* name;
        Status status;
        const char* resolved;  // null: not checked
    } cases[] = {
        {u"Arial", Ok, "Liberation Sans"},
        {u"arial", Ok, "Liberation Sans"},
        {u"Liberation Serif", Ok, "Liberation Serif"},
        {u"Ariel", FontFamilyNotFound, ""},
        {u"Tahoma-Not-Installed", FontFamilyNotFound, ""},
    };
    for (const auto& c : cases) {
        FontFamily family(c.name);
        SCOPED_TRACE(Resolved(family));
        EXPECT_EQ(family.GetLastStatus(), c.status);
        EXPECT_EQ(Resolved(family), c.resolved);
        WCHAR name[LF_FACESIZE] = {};
        EXPECT_EQ(family.GetFamilyName(name), c.status);
        // The name comes back as it was asked for, not as it was resolved: "arial" keeps its small
        // letter, and a family that was not found still reports its name next to the error status.
        EXPECT_EQ(std::u16string(name), std::u16string(c.name));
    }
    EXPECT_TRUE(FontFamily::GenericSansSerif()->IsAvailable());
    EXPECT_FALSE(Resolved(*FontFamily::GenericSansSerif()).empty());
}

TEST_F(GdiplusTest, AnUnknownFamilyFallsBackToGenericSans) {
    // A FontFamily of this name fails, but a Font made from it succeeds and quietly uses the
    // generic sans family.
    Font ariel(u"Ariel", 14, FontStyleBold, UnitPoint);
    ASSERT_EQ(ariel.GetLastStatus(), Ok);
    FontFamily used;
    ariel.GetFamily(&used);
    EXPECT_EQ(Resolved(used), Resolved(*FontFamily::GenericSansSerif()));

    Canvas canvas(10, 10);
    Graphics g(canvas.dc());
    Font generic(FontFamily::GenericSansSerif(), 14, FontStyleBold, UnitPoint);
    Font arial(u"Arial", 14, FontStyleBold, UnitPoint);
    const WCHAR* text = u"Please wait while the product installs";
    RectF a, b, c;
    g.MeasureString(text, -1, &ariel, PointF(0, 0), &a);
    g.MeasureString(text, -1, &generic, PointF(0, 0), &b);
    g.MeasureString(text, -1, &arial, PointF(0, 0), &c);
    // Equal width and height show that the fallback is used for measuring too, not just reported
    // by GetFamily.
    EXPECT_FLOAT_EQ(a.Width, b.Width);
    EXPECT_FLOAT_EQ(a.Height, b.Height);
    // Arial also resolves to Liberation Sans, so where the generic family is the same font the
    // widths are equal and the last check would say nothing.
    if (Resolved(used) == "Liberation Sans") GTEST_SKIP() << "the generic sans family is Liberation Sans here";
    EXPECT_NE(a.Width, c.Width) << "the fallback is not Arial's twin";
}

// The family is searched on first use, by whichever thread asks first; a
// font and its clone share that search.
TEST_F(GdiplusTest, AFontSharedBetweenThreadsIsSearchedOnceAndAgrees) {
    // Nothing asks this font for its family before the threads start, so the first search happens
    // among them.
    const Font arial(u"Arial", 9, FontStyleRegular, UnitPoint);
    const std::unique_ptr<Font> clone(arial.Clone());
    const Font ariel(u"Ariel", 9, FontStyleRegular, UnitPoint);
    // Sized in advance and never resized. Each thread writes only its own element, so no lock is
    // needed, and the joins come before the results are read.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            // Odd threads use the original and even ones the clone, so both compete for the search
            // they share.
            const Font& font = i % 2 ? arial : *clone;
            FontFamily family;
            font.GetFamily(&family);
            // Asking the third font as well puts a fallback search under the same contention. A
            // failure is stored as text, so that it shows up in the comparison after the join.
            seen[i] = font.GetLastStatus() == Ok && ariel.IsAvailable() ? Resolved(family) : "failed";
        });
    for (auto& thread : threads) thread.join();
    for (const auto& resolved : seen) EXPECT_EQ(resolved, "Liberation Sans");
}

TEST_F(GdiplusTest, TextWithLiberationSansIsDrawnInsideItsMeasuredBox) {
    static const struct {
        const char16_t* text;
        REAL points;
        INT style;
    } cases[] = {
        {u"Open User Interface...", 9, FontStyleBold},
        {u"Sign In", 14, FontStyleBold},
        {u"Quorvel Security", 10, FontStyleRegular},
    };
    for (const auto& c : cases) {
        // Narrows each UTF-16 unit to a char, which is good enough for a trace of plain ASCII
        // samples.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        Canvas canvas(300, 60);
        Graphics g(canvas.dc());
        g.SetTextRenderingHint(TextRenderingHintAntiAlias);
        Font font(u"Arial", c.points, c.style, UnitPoint);
        FontFamily family;
        font.GetFamily(&family);
        ASSERT_EQ(Resolved(family), "Liberation Sans");
        SolidBrush black(Color(0, 0, 0));
        const PointF origin(10, 10);
        RectF measured;
        // Measuring and drawing must use the same origin and format. The typographic format adds
        // no padding, so the box lies close around the glyphs.
        ASSERT_EQ(g.MeasureString(c.text, -1, &font, origin, StringFormat::GenericTypographic(), &measured), Ok);
        ASSERT_EQ(g.DrawString(c.text, -1, &font, origin, StringFormat::GenericTypographic(), &black), Ok);
        RECT ink = canvas.Ink();
        ASSERT_LT(ink.left, ink.right) << "nothing drawn";
        // Smoothed glyph edges may spill over the sides, hence one pixel of slack to the left and
        // right. Top and bottom get none beyond rounding outwards.
        EXPECT_GE(ink.left, std::floor(measured.X) - 1);
        EXPECT_LE(ink.right, std::ceil(measured.GetRight()) + 1);
        EXPECT_GE(ink.top, std::floor(measured.Y));
        EXPECT_LE(ink.bottom, std::ceil(measured.GetBottom()));
        // The ink fills most of the measured width: the measure is of this text.
        EXPECT_GT(ink.right - ink.left, measured.Width * 0.85);
        // A single line is exactly as high as the font's line spacing, whatever its letters.
        EXPECT_NEAR(measured.Height, font.GetHeight(&g), 0.01);
    }
}

TEST_F(GdiplusTest, FixedMetricsLayOutExactly) {
    qv::SetTextEngine(qv::TextEngine::FixedMetrics);
    // 9 points at 96 DPI: a 12-pixel em, so every unit is 6 wide and a line 12 high.
    struct Case {
        const char* name;
        const char16_t* text;
        // A width or height of 0 means no limit in that direction, so such text neither wraps nor
        // gets cut. Its position then works as an anchor: 24 pixels of text centred on x = 50
        // begin at 38.
        RectF box;
        INT flags;
        StringAlignment alignment, lineAlignment;
        StringTrimming trimming;
        // Hide and Show both drop the ampersand from the width, so "&Open" measures 4 * 6 = 24 and
        // not 30. A doubled ampersand leaves one: "a&&b" is three units, 18 wide.
        HotkeyPrefix prefix;
        // The box around the text itself, not the layout box. For "ab" centred in 100 x 20 it
        // starts at (100 - 12) / 2 = 44 and (20 - 12) / 2 = 4; aligned far it starts at 88 and 8.
        RectF bounds;
        // The fitted count is in units of the source string, so hidden ampersands, spaces at a
        // break and the newline count too: "&Open" gives 5 although four units are visible.
        INT lines, fitted;
    };
    const StringAlignment N = StringAlignmentNear, C = StringAlignmentCenter, F = StringAlignmentFar;
    // A width of 18 holds three units, so "ab cd" breaks at its space into two lines of 12; a
    // width of 30 cuts "abcdefgh" after five. In the 30-high box three lines would need 36: the
    // third still counts, but the bounds stop at 30. With the line limit flag, a box 12 high keeps
    // one line, and the 6 units fitted include the space after "ab cd".
    const Case cases[] = {
        {"one line at a point", u"abc", RectF(0, 0, 0, 0), 0, N, N, StringTrimmingNone, HotkeyPrefixNone, RectF(0, 0, 18, 12), 1, 3},
        {"wrapped at the space", u"ab cd", RectF(0, 0, 18, 100), 0, N, N, StringTrimmingNone, HotkeyPrefixNone, RectF(0, 0, 12, 24), 2, 5},
        {"a long word broken", u"abcdefgh", RectF(0, 0, 30, 100), 0, N, N, StringTrimmingNone, HotkeyPrefixNone, RectF(0, 0, 30, 24), 2, 8},
        {"line limit", u"ab cd ef", RectF(0, 0, 30, 12), StringFormatFlagsLineLimit, N, N, StringTrimmingWord, HotkeyPrefixNone, RectF(0, 0, 30, 12), 1, 6},
        {"partly visible line counts", u"ab cd ef", RectF(0, 0, 18, 30), 0, N, N, StringTrimmingWord, HotkeyPrefixNone, RectF(0, 0, 12, 30), 3, 8},
        {"centred both ways", u"ab", RectF(0, 0, 100, 20), 0, C, C, StringTrimmingNone, HotkeyPrefixNone, RectF(44, 4, 12, 12), 1, 2},
        {"far both ways", u"ab", RectF(0, 0, 100, 20), 0, F, F, StringTrimmingNone, HotkeyPrefixNone, RectF(88, 8, 12, 12), 1, 2},
        {"centred on a point", u"abcd", RectF(50, 0, 0, 0), 0, C, N, StringTrimmingNone, HotkeyPrefixNone, RectF(38, 0, 24, 12), 1, 4},
        {"hot-key prefix hidden", u"&Open", RectF(0, 0, 0, 0), 0, N, N, StringTrimmingNone, HotkeyPrefixHide, RectF(0, 0, 24, 12), 1, 5},
        {"hot-key prefix shown", u"&Open", RectF(0, 0, 0, 0), 0, N, N, StringTrimmingNone, HotkeyPrefixShow, RectF(0, 0, 24, 12), 1, 5},
        {"no hot-key processing", u"&Open", RectF(0, 0, 0, 0), 0, N, N, StringTrimmingNone, HotkeyPrefixNone, RectF(0, 0, 30, 12), 1, 5},
        {"doubled ampersand", u"a&&b", RectF(0, 0, 0, 0), 0, N, N, StringTrimmingNone, HotkeyPrefixShow, RectF(0, 0, 18, 12), 1, 4},
        {"new line", u"ab\ncde", RectF(0, 0, 0, 0), 0, N, N, StringTrimmingNone, HotkeyPrefixNone, RectF(0, 0, 18, 24), 2, 6},
        {"ellipsis without wrapping", u"abcdefgh", RectF(0, 0, 30, 12), StringFormatFlagsNoWrap, N, N, StringTrimmingEllipsisCharacter, HotkeyPrefixNone, RectF(0, 0, 30, 12), 1, 8},
        {"trailing spaces not measured", u"ab  ", RectF(0, 0, 0, 0), 0, N, N, StringTrimmingNone, HotkeyPrefixNone, RectF(0, 0, 12, 12), 1, 4},
        {"trailing spaces measured", u"ab  ", RectF(0, 0, 0, 0), StringFormatFlagsMeasureTrailingSpaces, N, N, StringTrimmingNone, HotkeyPrefixNone, RectF(0, 0, 24, 12), 1, 4},
        {"empty", u"", RectF(5, 6, 0, 0), 0, N, N, StringTrimmingNone, HotkeyPrefixNone, RectF(5, 6, 0, 0), 0, 0},
    };
    // Nothing is drawn here; the canvas only gives Graphics a DC with a resolution to convert
    // points by.
    Canvas canvas(1, 1);
    Graphics g(canvas.dc());
    Font font(u"Arial", 9, FontStyleRegular, UnitPoint);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the generic format is one shared object that later tests also use.
        StringFormat format(StringFormat::GenericTypographic());
        // Replaces the flags instead of adding to them, so a case with 0 also loses those that
        // came with the typographic format. The partly visible line depends on this.
        format.SetFormatFlags(c.flags);
        format.SetAlignment(c.alignment);
        format.SetLineAlignment(c.lineAlignment);
        format.SetTrimming(c.trimming);
        format.SetHotkeyPrefix(c.prefix);
        RectF bounds;
        // No case expects -1, so the checks also show that both counts were written, even for the
        // empty text, where they are 0.
        INT fitted = -1, lines = -1;
        ASSERT_EQ(g.MeasureString(c.text, -1, &font, c.box, &format, &bounds, &fitted, &lines), Ok);
        EXPECT_FLOAT_EQ(bounds.X, c.bounds.X);
        EXPECT_FLOAT_EQ(bounds.Y, c.bounds.Y);
        EXPECT_FLOAT_EQ(bounds.Width, c.bounds.Width);
        EXPECT_FLOAT_EQ(bounds.Height, c.bounds.Height);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(fitted, c.fitted);
    }
}

TEST_F(GdiplusTest, TheDefaultFormatPadsBySixthsOfAnEm) {
    qv::SetTextEngine(qv::TextEngine::FixedMetrics);
    Canvas canvas(1, 1);
    Graphics g(canvas.dc());
    Font font(u"Arial", 9, FontStyleRegular, UnitPoint);
    RectF bounds;
    ASSERT_EQ(g.MeasureString(u"abc", -1, &font, PointF(0, 0), &bounds), Ok);
    // Three units of 6, plus a sixth of the 12-pixel em, 2, on either side: 22.
    EXPECT_FLOAT_EQ(bounds.Width, 18 + 2 * 2);
    SizeF size;
    // An explicit length stops before the terminator, while the -1 used elsewhere measures up to
    // it.
    ASSERT_EQ(g.MeasureString(u"abc", 2, &font, SizeF(0, 0), StringFormat::GenericTypographic(), &size), Ok);
    EXPECT_FLOAT_EQ(size.Width, 12) << "length 2 measures two units";
}

TEST_F(GdiplusTest, FixedMetricsDrawBoxesWhereTheLayoutPutsGlyphs) {
    qv::SetTextEngine(qv::TextEngine::FixedMetrics);
    Canvas canvas(60, 30);
    Graphics g(canvas.dc());
    Font font(u"Arial", 9, FontStyleRegular, UnitPoint);
    SolidBrush red(Color(255, 0, 0));
    StringFormat format(StringFormat::GenericTypographic());
    format.SetHotkeyPrefix(HotkeyPrefixShow);
    // Cells are 6 wide from x = 10. The ampersand takes no cell, so b is the third and starts at
    // 10 + 2 * 6 = 22. The line covers rows 5 to 16, and the hot-key underline is in the last of
    // them.
    ASSERT_EQ(g.DrawString(u"a &b", -1, &font, PointF(10, 5), &format, &red), Ok);
    static const struct {
        int x, y;
        COLORREF colour;
    } probes[] = {
        {10, 5, RGB(255, 0, 0)},   // a
        {14, 14, RGB(255, 0, 0)},  // a, lower right
        {15, 5, RGB(255, 255, 255)},  // gap after a
        {18, 8, RGB(255, 255, 255)},  // the space
        {22, 5, RGB(255, 0, 0)},   // b
        {22, 16, RGB(255, 0, 0)},  // b's hot-key underline
        {10, 16, RGB(255, 255, 255)},  // no underline under a
    };
    for (const auto& p : probes) EXPECT_EQ(GetPixel(canvas.dc(), p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(GdiplusTest, PngStreamBecomesABitmapThatDrawsOnADc) {
    // A picture made with GDI, written as PNG, read back through a stream.
    Canvas source(3, 2);
    SetPixel(source.dc(), 0, 0, RGB(255, 0, 255));
    SetPixel(source.dc(), 2, 1, RGB(10, 20, 30));
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(qv::EncodeBitmapAsPng(source.bitmap(), png));

    // Movable memory has no fixed address, so it must be locked for the copy and unlocked again
    // afterwards.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, png.size());
    ASSERT_NE(block, nullptr);
    std::memcpy(GlobalLock(block), png.data(), png.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    // FALSE leaves the block with the caller: releasing the stream does not free it, and the test
    // does so at the end.
    ASSERT_EQ(CreateStreamOnHGlobal(block, FALSE, &stream), S_OK);
    auto* image = new Bitmap(stream);
    // Gives up the test's own reference at once. The image has to stay readable without it, as the
    // checks below show.
    stream->Release();
    ASSERT_EQ(image->GetLastStatus(), Ok);
    EXPECT_EQ(image->GetWidth(), 3u);
    EXPECT_EQ(image->GetHeight(), 2u);
    Color c;
    ASSERT_EQ(image->GetPixel(2, 1, &c), Ok);
    // Color takes alpha first, unlike RGB. Pixels set through GDI come back from the PNG fully
    // opaque.
    EXPECT_EQ(c.GetValue(), Color(255, 10, 20, 30).GetValue());

    Canvas target(10, 10);
    {
        Graphics g(target.dc());
        ASSERT_EQ(g.DrawImage(image, 4, 5), Ok);
    }
    EXPECT_EQ(GetPixel(target.dc(), 4, 5), RGB(255, 0, 255));
    // The source pixel (2, 1) drawn at (4, 5) lands on (6, 6). The image is 3 wide, so x = 7 is
    // the first column it leaves white.
    EXPECT_EQ(GetPixel(target.dc(), 6, 6), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(target.dc(), 7, 6), RGB(255, 255, 255));
    // The image goes before the block, since a GDI+ bitmap may need its source data for as long as
    // it lives.
    delete image;
    // GlobalFree returns null on success and the handle on failure.
    EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST_F(GdiplusTest, StreamsThatAreNotPngFail) {
    static const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Data that does not begin like a PNG is an unknown format. Data that does, but ends too
        // early, is recognised and then refused as an invalid parameter.
        Status status;
    } cases[] = {
        {"empty", {}, UnknownImageFormat},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, UnknownImageFormat},
        {"truncated PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, InvalidParameter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IStream* stream = nullptr;
        // With a null handle the stream allocates its own block, and TRUE makes the last release
        // free it. The fixture's block count would show it otherwise.
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
        if (!c.bytes.empty()) stream->Write(c.bytes.data(), static_cast<ULONG>(c.bytes.size()), nullptr);
        LARGE_INTEGER zero{};
        // Writing leaves the position at the end, so without going back the decoder would see no
        // data and each case would look like the empty one.
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        Bitmap image(stream);
        stream->Release();
        EXPECT_EQ(image.GetLastStatus(), c.status);
        EXPECT_EQ(image.GetWidth(), 0u);
    }
    // The cast picks the stream constructor; a bare nullptr would fit other pointer overloads as
    // well.
    Bitmap none(static_cast<IStream*>(nullptr));
    EXPECT_EQ(none.GetLastStatus(), InvalidParameter);
}

TEST_F(GdiplusTest, TranslucentImagesBlendOverTheDc) {
    Bitmap image(2, 1);
    image.SetPixel(0, 0, Color(128, 0, 0, 0));
    image.SetPixel(1, 0, Color(0, 0, 0, 0));
    Canvas target(2, 1);
    Graphics g(target.dc());
    ASSERT_EQ(g.DrawImage(&image, 0, 0), Ok);
    COLORREF half = GetPixel(target.dc(), 0, 0);
    // Black at alpha 128 over white leaves 255 * 127 / 255 = 127. The second pixel has alpha 0 and
    // must leave the white untouched.
    EXPECT_NEAR(GetRValue(half), 127, 1);
    EXPECT_EQ(GetPixel(target.dc(), 1, 0), RGB(255, 255, 255));
}

TEST_F(GdiplusTest, GraphicsOnAnImageAndBackToGdi) {
    Bitmap image(4, 4);
    {
        // The inner scope ends the Graphics before the image's pixels are read.
        Graphics g(&image);
        ASSERT_EQ(g.GetLastStatus(), Ok);
        g.Clear(Color(255, 0, 0, 255));
        SolidBrush green(Color(0, 255, 0));
        g.FillRectangle(&green, 1, 1, 2, 2);
        Pen black(Color(0, 0, 0), 1);
        // Runs along the bottom row, just below the green square that fills columns and rows 1 and
        // 2. Each of the three colours therefore keeps a pixel of its own to check.
        g.DrawLine(&black, 0, 3, 3, 3);
    }
    Color c;
    image.GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetValue(), Color(0, 0, 255).GetValue());
    image.GetPixel(2, 2, &c);
    EXPECT_EQ(c.GetValue(), Color(0, 255, 0).GetValue());
    image.GetPixel(1, 3, &c);
    EXPECT_EQ(c.GetValue(), Color(0, 0, 0).GetValue());

    HBITMAP gdi = nullptr;
    // Makes a separate GDI bitmap that the caller owns. It is taken out of the DC before the DC
    // and then the bitmap are deleted.
    ASSERT_EQ(image.GetHBITMAP(Color(255, 255, 255), &gdi), Ok);
    Canvas probe(1, 1);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, gdi);
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(0, 255, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(gdi);

    // The way back: an image made from a GDI bitmap, here the white pixel of a canvas that still
    // has it selected.
    Bitmap copy(probe.bitmap(), nullptr);
    copy.GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetValue(), Color(255, 255, 255).GetValue());
}

TEST_F(GdiplusTest, BadArgumentsAreRefused) {
    Canvas canvas(2, 2);
    Graphics g(canvas.dc());
    Font font(u"Arial", 9);
    SolidBrush brush(Color(0, 0, 0));
    RectF bounds;
    EXPECT_EQ(g.MeasureString(nullptr, -1, &font, PointF(0, 0), &bounds), InvalidParameter);
    EXPECT_EQ(g.MeasureString(u"a", -1, nullptr, PointF(0, 0), &bounds), InvalidParameter);
    EXPECT_EQ(g.DrawString(u"a", -1, &font, PointF(0, 0), nullptr), InvalidParameter);
    EXPECT_EQ(g.DrawImage(static_cast<Image*>(nullptr), 0, 0), InvalidParameter);
    EXPECT_EQ(Font(u"Arial", 0).GetLastStatus(), InvalidParameter);
    // A handle value that belongs to no DC. The constructor cannot return an error, so the object
    // remembers it and later drawing calls on it fail with the same status.
    Graphics bad(reinterpret_cast<HDC>(static_cast<std::intptr_t>(0x999)));
    EXPECT_EQ(bad.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(bad.FillRectangle(&brush, 0, 0, 1, 1), InvalidParameter);
}

// A plain TEST, because the fixture's own start-up would hide the state being checked. The DC
// itself needs only GDI and works throughout.
TEST(GdiplusStartupTest, ObjectsNeedAnActiveStartup) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(Graphics(dc).GetLastStatus(), GdiplusNotInitialized);
    EXPECT_EQ(Font(u"Arial", 9).GetLastStatus(), GdiplusNotInitialized);
    EXPECT_EQ(Bitmap(2, 2).GetLastStatus(), GdiplusNotInitialized);
    EXPECT_EQ(FontFamily(u"Arial").GetLastStatus(), GdiplusNotInitialized);

    ULONG_PTR first = 0, second = 0;
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&first, &input, nullptr), Ok);
    ASSERT_EQ(GdiplusStartup(&second, &input, nullptr), Ok);
    // Start-ups are counted: ending the second leaves the first in force, and only the last
    // shutdown makes new objects fail again.
    GdiplusShutdown(second);
    EXPECT_EQ(Graphics(dc).GetLastStatus(), Ok) << "start-ups nest";
    GdiplusShutdown(first);
    EXPECT_EQ(Graphics(dc).GetLastStatus(), GdiplusNotInitialized);

    GdiplusStartupInput wrongVersion;
    wrongVersion.GdiplusVersion = 3;
    // A refused start-up is not active, so no shutdown follows it.
    EXPECT_EQ(GdiplusStartup(&first, &wrongVersion, nullptr), UnsupportedGdiplusVersion);
    DeleteDC(dc);
}

}  // namespace
