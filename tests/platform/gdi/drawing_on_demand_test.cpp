// The drawing libraries are opened on the first call that draws: a process
// that only makes, fills and reads bitmaps and icons maps none of them.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drawing_loaded.h"
#include "glib_printf.h"
#include "win/gdi.h"
#include "win/gdiplus.h"

namespace {

const char* const kDrawingLibraries[] = {"libcairo.so", "libpango", "libfontconfig.so", "libglib-2.0.so",
                                         "libpixman", "libfreetype.so"};

// The first drawing library mapped into the process, or "".
std::string MappedDrawingLibrary() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    for (const char* library : kDrawingLibraries)
        if (all.str().find(library) != std::string::npos) return library;
    return "";
}

// A 2 x 2 32-bit icon image (colour rows then mask rows, bottom-up), opaque red.
std::vector<BYTE> RedIconDib() {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = 2;
    h.biHeight = 4;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biCompression = BI_RGB;
    std::vector<BYTE> dib(reinterpret_cast<BYTE*>(&h), reinterpret_cast<BYTE*>(&h) + sizeof(h));
    for (int i = 0; i < 4; ++i) dib.insert(dib.end(), {0x00, 0x00, 0xFF, 0xFF});
    dib.insert(dib.end(), 8, 0x00);
    return dib;
}

// What a process does before it draws, then its first drawing; "" when all
// held, else the first that did not.
std::string RunFreshProcess() {
    if (qv_drawing_loaded() || !MappedDrawingLibrary().empty())
        return "loaded at start: " + MappedDrawingLibrary();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 4, 4};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
    std::vector<BYTE> dib = RedIconDib();
    HICON icon = CreateIconFromResourceEx(dib.data(), static_cast<DWORD>(dib.size()), TRUE, 0x00030000, 0, 0, 0);
    std::string failure;
    if (!icon) failure = "the icon was not made";
    else if (GetPixel(dc, 1, 1) != RGB(255, 255, 255)) failure = "the bitmap was not filled";
    else if (qv_drawing_loaded() || !MappedDrawingLibrary().empty())
        failure = "loaded before drawing: " + MappedDrawingLibrary();
    else if (!DrawIconEx(dc, 1, 1, icon, 2, 2, 0, nullptr, DI_NORMAL)) failure = "the icon was not drawn";
    else if (GetPixel(dc, 2, 2) != RGB(255, 0, 0) || GetPixel(dc, 0, 0) != RGB(255, 255, 255))
        failure = "the icon was drawn wrong";
    else if (!qv_drawing_loaded() || MappedDrawingLibrary().empty()) failure = "drawing loaded nothing";
    if (icon) DestroyIcon(icon);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    if (!failure.empty()) return failure;

    // A function's first call reaches it with every argument: doubles in vector
    // registers, and a variadic call's count of them.
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5);
    if (matrix.xx != 1.5 || matrix.yx != 2.5 || matrix.xy != 3.5 || matrix.yy != 4.5 || matrix.x0 != 5.5 ||
        matrix.y0 != 6.5)
        return "the first call lost an argument";
    const std::string printed = GlibPrintf42x();
    if (printed != "42 x 2.5 0.25") return "the first variadic call printed " + printed;
    return "";
}

TEST(DrawingOnDemandDeathTest, NothingIsLoadedUntilTheFirstDrawing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failure = RunFreshProcess();
            std::fprintf(stderr, "%s\n", failure.empty() ? "all held" : failure.c_str());
            std::fflush(stderr);
            _exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "all held");
}

// Runs after the layer's own exit clean-up, which was registered later.
void ReportWhatExitLoaded() {
    const bool loaded = qv_drawing_loaded() || !MappedDrawingLibrary().empty();
    std::fprintf(stderr, "%s\n", loaded ? "loaded at exit" : "nothing loaded at exit");
    std::fflush(stderr);
    _exit(loaded ? 1 : 0);
}

TEST(DrawingOnDemandDeathTest, AProcessThatNeverDrewLoadsNothingAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(ReportWhatExitLoaded);
            ULONG_PTR token = 0;
            Gdiplus::GdiplusStartupInput input;
            if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) _exit(2);
            Gdiplus::GdiplusShutdown(token);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "nothing loaded at exit");
}

}  // namespace
