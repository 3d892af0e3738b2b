// Window DCs on window surfaces, and pictures of live windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "picture_probe.h"
#include "temp_machine_root.h"
#include "win/desktop.h"
#include "win/detail/window_picture.h"
#include "win/gdiplus.h"
#include "win/global_memory.h"
#include "win/utf.h"
#include "win/window.h"

namespace {

constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kDesktop = RGB(0, 99, 177);
constexpr int kMargin = 8;

void Fill(HDC dc, RECT r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Paints magenta all round a red body, as a colour-keyed balloon does.
LRESULT CALLBACK BalloonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    // The key colour goes down first over the full 60 x 40 window; the body then leaves a 10-pixel
    // magenta border. In the other order the body would be lost.
    Fill(dc, RECT{0, 0, 60, 40}, kKey);
    Fill(dc, RECT{10, 10, 50, 30}, kRed);
    EndPaint(window, &paint);
    return 0;
}

// Paints its whole client area through BeginPaint, which keeps only the
// update rectangle; records what PAINTSTRUCT reported.
RECT g_painted{};
// Read by PainterProc at each WM_PAINT. It outlives a single window, so the test that sets it also
// puts it back.
bool g_paintWithGdiplus = false;
constexpr COLORREF kBlue = RGB(0, 0, 255);

LRESULT CALLBACK PainterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    // Copied out because the PAINTSTRUCT ends with this call, while the test compares the
    // rectangle afterwards.
    g_painted = paint.rcPaint;
    if (g_paintWithGdiplus) {
        // Lives only inside this block, so it is gone before EndPaint gives up the DC it draws on.
        Gdiplus::Graphics graphics(dc);
        Gdiplus::SolidBrush blue(Gdiplus::Color(0, 0, 255));
        // Larger than the 40 x 40 test window on purpose of the check: where the colour stops is
        // decided by the DC's clip, not by this rectangle.
        graphics.FillRectangle(&blue, 0, 0, 100, 100);
    } else {
        Fill(dc, RECT{0, 0, 100, 100}, kRed);
    }
    EndPaint(window, &paint);
    return 0;
}

// Registers three window classes per test: a balloon that paints itself, a plain one that shows
// only its green background, and a painter that reports its update rectangle. Windows made through
// Make are remembered and destroyed at the end, so a test may destroy its own early or leave them.
class WindowSurfacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        gdiObjects_ = GetGuiResources(nullptr, GR_GDIOBJECTS);
        // Created after the object count is taken, so it has to be deleted before the count is
        // compared. Two of the classes share it as their background.
        green_ = CreateSolidBrush(kGreen);
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
        WNDCLASSEXW balloon;
        balloon.lpfnWndProc = BalloonProc;
        balloon.lpszClassName = u"SurfaceTestBalloon";
        RegisterClassExW(&balloon);
        WNDCLASSEXW plain;
        plain.lpfnWndProc = DefWindowProcW;
        plain.hbrBackground = green_;
        plain.lpszClassName = u"SurfaceTestGreen";
        RegisterClassExW(&plain);
        WNDCLASSEXW painter;
        painter.lpfnWndProc = PainterProc;
        painter.hbrBackground = green_;
        painter.lpszClassName = u"SurfaceTestPainter";
        RegisterClassExW(&painter);
    }
    void TearDown() override {
        // Windows go first, since a class cannot be unregistered while a window of it exists; the
        // shared brush follows once no class refers to it. The list can hold handles that are
        // already dead, destroyed by a test or along with their parent, hence the IsWindow check.
        for (HWND each : made_)
            if (IsWindow(each)) DestroyWindow(each);
        UnregisterClassW(u"SurfaceTestBalloon", nullptr);
        UnregisterClassW(u"SurfaceTestGreen", nullptr);
        UnregisterClassW(u"SurfaceTestPainter", nullptr);
        DeleteObject(green_);
        Gdiplus::GdiplusShutdown(token_);
        EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), gdiObjects_);
    }

    // Takes edges and passes on a width and height: {300, 200, 360, 240} becomes 60 x 40 at (300,
    // 200). With WS_CHILD the position counts from the parent's client area.
    HWND Make(LPCWSTR className, DWORD style, DWORD exStyle, RECT r, HWND parent = nullptr) {
        HWND window = CreateWindowExW(exStyle, className, u"", style, r.left, r.top, r.right - r.left,
                                      r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        made_.push_back(window);
        return window;
    }

    // Gets a new DC for each read, so the colour comes from what the window has kept and not from
    // the state of an earlier DC. A point outside the window gives CLR_INVALID, which the resizing
    // test relies on.
    static COLORREF WindowPixel(HWND window, int x, int y) {
        HDC dc = GetDC(window);
        COLORREF got = GetPixel(dc, x, y);
        ReleaseDC(window, dc);
        return got;
    }

    HBRUSH green_ = nullptr;
    std::vector<HWND> made_;
    ULONG_PTR token_ = 0;
    DWORD gdiObjects_ = 0;
};

TEST_F(WindowSurfacesTest, DrawingOnAWindowDcStaysOnItsSurface) {
    HWND window = Make(u"SurfaceTestGreen", WS_POPUP, 0, RECT{0, 0, 20, 10});
    EXPECT_EQ(WindowPixel(window, 5, 5), kGreen) << "unpainted pixels show the class background";
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    Fill(dc, RECT{0, 0, 4, 4}, kRed);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    // The first release ended the DC's tie to the window, so a second one finds nothing to release
    // and returns 0.
    EXPECT_EQ(ReleaseDC(window, dc), 0) << "released twice";
    EXPECT_EQ(WindowPixel(window, 1, 1), kRed);

    HDC windowDc = GetWindowDC(window);
    EXPECT_EQ(GetPixel(windowDc, 1, 1), kRed) << "no frame: the window DC is the client DC";
    ReleaseDC(window, windowDc);

    // This DC came from CreateCompatibleDC, not GetDC, so ReleaseDC must refuse it and leave it
    // usable. The object type check shows it survived, and DeleteDC is the call that frees it.
    HDC memory = CreateCompatibleDC(nullptr);
    EXPECT_EQ(ReleaseDC(window, memory), 0) << "a caller's memory DC is not released";
    EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(memory)), static_cast<DWORD>(OBJ_MEMDC));
    DeleteDC(memory);
}

TEST_F(WindowSurfacesTest, PaintingReachesOnlyTheUpdateRectangle) {
    struct Probe {
        int x, y;
        COLORREF expected;
    };
    static const struct {
        const char* name;
        std::vector<RECT> invalid;  // an empty RECT invalidates all
        bool gdiplus;
        // The rcPaint expected from BeginPaint. Rectangles (5, 5, 10, 10) and (20, 20, 25, 25) are
        // reported as (5, 5, 25, 25), so the probe at (15, 15) turns red although neither of them
        // contains it.
        RECT reported;
        std::vector<Probe> probes;
    } cases[] = {
        {"one rectangle", {{5, 5, 10, 10}}, false, {5, 5, 10, 10}, {{7, 7, kRed}, {4, 4, kGreen}, {10, 10, kGreen}}},
        {"two make their union", {{5, 5, 10, 10}, {20, 20, 25, 25}}, false, {5, 5, 25, 25},
         {{15, 15, kRed}, {24, 24, kRed}, {2, 2, kGreen}, {30, 30, kGreen}}},
        {"cut to the client area", {{30, 30, 90, 90}}, false, {30, 30, 40, 40}, {{39, 39, kRed}, {29, 29, kGreen}}},
        {"null invalidates all", {{}}, false, {0, 0, 40, 40}, {{0, 0, kRed}, {39, 39, kRed}}},
        {"GDI+ is cut too", {{5, 5, 10, 10}}, true, {5, 5, 10, 10}, {{7, 7, kBlue}, {12, 12, kGreen}}},
        {"nothing invalid draws nothing", {}, false, {0, 0, 0, 0}, {{7, 7, kGreen}, {0, 0, kGreen}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = Make(u"SurfaceTestPainter", WS_POPUP | WS_VISIBLE, 0, RECT{0, 0, 40, 40});
        // Uses up the paint that a new visible window is due. Otherwise the whole client area
        // would still be invalid and would swallow the rectangles of the case.
        ASSERT_TRUE(UpdateWindow(window));
        HDC dc = GetDC(window);
        // Covers what the first paint left, without invalidating anything. Red or blue found later
        // can then only come from the second paint.
        Fill(dc, RECT{0, 0, 40, 40}, kGreen);
        ReleaseDC(window, dc);
        g_paintWithGdiplus = c.gdiplus;
        // An empty rectangle is turned into a null pointer, which invalidates the whole client
        // area.
        for (const RECT& r : c.invalid) InvalidateRect(window, r.right > r.left ? &r : nullptr, FALSE);
        // No case expects these values, so they show whether PainterProc ran at all, even where
        // the expected rectangle is all zeros.
        g_painted = RECT{-1, -1, -1, -1};
        // UpdateWindow sends nothing when no area is invalid, so the message is sent directly.
        // BeginPaint then reports an empty rectangle and its clip lets no drawing through.
        if (c.invalid.empty())
            SendMessageW(window, WM_PAINT, 0, 0);
        else
            ASSERT_TRUE(UpdateWindow(window));
        EXPECT_EQ(g_painted.left, c.reported.left);
        EXPECT_EQ(g_painted.top, c.reported.top);
        EXPECT_EQ(g_painted.right, c.reported.right);
        EXPECT_EQ(g_painted.bottom, c.reported.bottom);
        for (const Probe& p : c.probes) EXPECT_EQ(WindowPixel(window, p.x, p.y), p.expected) << p.x << ", " << p.y;
        DestroyWindow(window);
    }
    g_paintWithGdiplus = false;
}

TEST_F(WindowSurfacesTest, ResizingKeepsTheSurfaceTheSizeOfTheWindow) {
    HWND window = Make(u"SurfaceTestGreen", WS_POPUP, 0, RECT{0, 0, 20, 10});
    HDC dc = GetDC(window);
    Fill(dc, RECT{0, 0, 20, 10}, kRed);
    ReleaseDC(window, dc);
    // The cases run in order on one window, each starting from the size the last one left. The
    // window begins as 20 x 10 of red: growing keeps it, shrinking to 5 x 5 drops the rest, and
    // growing again shows background at (10, 10), which was red before.
    static const struct {
        int width, height;
        POINT probe;
        COLORREF expected;
    } cases[] = {
        {30, 20, {19, 9}, kRed},      // kept
        {30, 20, {25, 15}, kGreen},   // grown: background
        {30, 20, {30, 0}, CLR_INVALID},
        {5, 5, {4, 4}, kRed},
        {5, 5, {5, 0}, CLR_INVALID},  // shrunk
        {40, 40, {10, 10}, kGreen},   // what the shrink cut off is gone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // SWP_NOMOVE makes the two zeros meaningless, so only the size changes.
        ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, c.width, c.height, SWP_NOMOVE));
        EXPECT_EQ(WindowPixel(window, c.probe.x, c.probe.y), c.expected);
    }
}

TEST_F(WindowSurfacesTest, ScreenDcAndDeviceCapsFollowTheDesktop) {
    qv::desktop::DesktopSettings screen;
    // The two values differ from each other and from 96, so swapped axes or an ignored setting
    // would show.
    screen.dpiX = 120;
    screen.dpiY = 144;
    ASSERT_TRUE(qv::desktop::SetSettings(screen));
    HWND window = Make(u"SurfaceTestGreen", WS_POPUP, 0, RECT{0, 0, 20, 10});
    // Null asks for the DC of the screen. The cast gives both list elements the type HWND, without
    // which the loop's list has no single type.
    for (HWND each : {static_cast<HWND>(nullptr), window}) {
        HDC dc = GetDC(each);
        ASSERT_NE(dc, nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 120);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 144);
        EXPECT_EQ(ReleaseDC(each, dc), 1);
    }
    // The settings are shared by the whole process, and other tests count on 96 DPI.
    qv::desktop::ResetSettings();
}

TEST_F(WindowSurfacesTest, StaleWindowsGiveNoDcAndNoPicture) {
    HWND window = Make(u"SurfaceTestGreen", WS_POPUP, 0, RECT{0, 0, 20, 10});
    DestroyWindow(window);
    EXPECT_EQ(GetDC(window), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    std::vector<std::uint8_t> png;
    EXPECT_FALSE(qv::detail::ComposeWindowPicture(window, qv::detail::PictureOptions{}, png));
    // This window is alive but has no width, so there are no pixels to make a picture from. It is
    // refused just as the destroyed one is.
    HWND empty = Make(u"SurfaceTestGreen", WS_POPUP, 0, RECT{0, 0, 0, 10});
    EXPECT_FALSE(qv::detail::ComposeWindowPicture(empty, qv::detail::PictureOptions{}, png));
}

TEST_F(WindowSurfacesTest, LayeredWindowWithChildrenIsComposedOverTheDesktop) {
    static const struct {
        const char* name;
        DWORD flags;
        // Takes effect only together with LWA_ALPHA in the flags; the other cases carry 255 as a
        // filler.
        BYTE alpha;
        bool region;
        qv::test::PictureProbe probe;
        int tolerance;
    } cases[] = {
        {"key shows the desktop", LWA_COLORKEY, 255, false, {0, 0, kDesktop}, 0},
        {"without the key magenta stays", 0, 255, false, {0, 0, kKey}, 0},
        {"painted body", LWA_COLORKEY, 255, false, {15, 15, kRed}, 0},
        {"visible child on top", LWA_COLORKEY, 255, false, {22, 22, kGreen}, 0},
        {"hidden child left out", LWA_COLORKEY, 255, false, {42, 22, kRed}, 0},
        {"half transparent", LWA_COLORKEY | LWA_ALPHA, 128, false, {15, 15, RGB(128, 50, 89)}, 2},
        {"region cuts", LWA_COLORKEY, 255, true, {45, 15, kDesktop}, 0},
        {"region keeps", LWA_COLORKEY, 255, true, {15, 15, kRed}, 0},
        {"margin", LWA_COLORKEY, 255, false, {-kMargin, -kMargin, kDesktop}, 0},
    };
    qv::test::CheckPictureProbes(cases, kMargin, [&](const auto& c, std::vector<std::uint8_t>& png) {
        HWND balloon = Make(u"SurfaceTestBalloon", WS_POPUP | WS_VISIBLE, WS_EX_LAYERED, RECT{300, 200, 360, 240});
        Make(u"SurfaceTestGreen", WS_CHILD | WS_VISIBLE, 0, RECT{20, 20, 26, 26}, balloon);
        // Lacks WS_VISIBLE, so it must not appear. It covers (42, 22), where the probe expects the
        // red body instead of its green.
        Make(u"SurfaceTestGreen", WS_CHILD, 0, RECT{40, 20, 46, 26}, balloon);
        // With no flags the attributes are never set, and the layered window is still composed,
        // magenta included.
        if (c.flags) {
            EXPECT_TRUE(SetLayeredWindowAttributes(balloon, kKey, c.alpha, c.flags));
        }
        // The window takes over the region, so the test must not delete it. It ends at x = 40
        // while the body runs to 50, which puts the probe at (45, 15) on the desktop.
        if (c.region) SetWindowRgn(balloon, CreateRectRgn(0, 0, 40, 40), FALSE);
        // The balloon's colours exist only once it has handled WM_PAINT, so this has to come
        // before composing.
        EXPECT_TRUE(UpdateWindow(balloon));
        const bool composed =
            qv::detail::ComposeWindowPicture(balloon, qv::detail::PictureOptions{kDesktop, kMargin}, png);
        // Takes both children with it. The result is stored first because the window must still be
        // alive while it is composed.
        DestroyWindow(balloon);
        return composed;
    });
}

TEST_F(WindowSurfacesTest, PictureOfALiveWindowIsWrittenAsAFile) {
    qv::test::TempMachineRoot root;
    HWND balloon = Make(u"SurfaceTestBalloon", WS_POPUP | WS_VISIBLE, WS_EX_LAYERED, RECT{300, 200, 360, 240});
    Make(u"SurfaceTestGreen", WS_CHILD | WS_VISIBLE, 0, RECT{20, 20, 26, 26}, balloon);
    SetLayeredWindowAttributes(balloon, kKey, 255, LWA_COLORKEY);
    // Paints now; there is no message loop here that would deliver WM_PAINT later.
    UpdateWindow(balloon);
    const std::string path = root.path() + "/balloon.png";
    ASSERT_TRUE(qv::detail::SaveWindowPicture(balloon, qv::detail::PictureOptions{}, qv::ToUtf16(path)));
    EXPECT_GT(std::filesystem::file_size(path), 8u);
    // To look at the picture: QV_KEEP_PICTURES=<folder>.
    if (const char* keep = std::getenv("QV_KEEP_PICTURES"))
        std::filesystem::copy_file(path, std::string(keep) + "/live_balloon.png",
                                   std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
