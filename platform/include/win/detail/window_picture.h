// Where windows are drawn and how a picture of one is made: what the window
// system (which owns window records, BeginPaint and GetDC) builds on, and
// what the drawing area (which owns pixels and DCs) provides.
//
// Threads: a surface is drawn by its window's thread; pictures may be made on
// any thread while no DC on the surfaces is drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/gdi.h"
#include "win/window.h"

namespace qv::detail {

// The pixels of one window (colour, opaque).
class WindowSurface;

// Null for a size that is not positive (or too large).
std::shared_ptr<WindowSurface> MakeWindowSurface(int width, int height, COLORREF fill);
// A surface of the new size holding the old one's top-left pixels, the rest
// filled; the same surface when the size did not change.
std::shared_ptr<WindowSurface> ResizeWindowSurface(const std::shared_ptr<WindowSurface>& surface, int width,
                                                    int height, COLORREF fill);
SIZE WindowSurfaceSize(const WindowSurface& surface);
COLORREF WindowSurfacePixel(const WindowSurface& surface, int x, int y);

// A DC drawing on the surface with (0, 0) at `origin`, limited to `clip`
// (surface pixels) when given. Selecting another bitmap into it fails.
// Free it with DeleteDC. Null for a null surface.
HDC CreateWindowSurfaceDC(const std::shared_ptr<WindowSurface>& surface, POINT origin, const RECT* clip);

// A DC of the screen for measuring and for CreateCompatibleBitmap (colour).
HDC CreateScreenDC();

// One window of a picture, children in z-order from bottom to top.
struct PictureLayer {
    std::shared_ptr<WindowSurface> surface;  // null: the window's area stays clear
    RECT rect;                                // relative to the parent (screen for the top level)
    std::optional<COLORREF> colourKey;        // layered: pixels of this colour are holes
    BYTE alpha = 255;                         // layered: constant opacity
    std::optional<RECT> region;               // window region, in the window's own pixels
    std::vector<PictureLayer> children;
};

struct PictureOptions {
    COLORREF desktop = RGB(0, 99, 177);
    int margin = 8;  // desktop shown around the window
};

// The window with its children, colour key, alpha and region applied, laid
// over the desktop colour, as PNG bytes. False for a window without size.
bool ComposeWindowPicture(const PictureLayer& window, const PictureOptions& options, std::vector<std::uint8_t>& png);
bool SaveWindowPicture(const PictureLayer& window, const PictureOptions& options, const std::u16string& path);

// The same for a live window (top-level or not) as its records stand: its
// surface and those of its visible children, its layered colour key and
// alpha (WS_EX_LAYERED with LWA_COLORKEY, LWA_ALPHA) and its region. What was
// not painted yet shows the class background. False (ERROR_INVALID_WINDOW_HANDLE)
// for a stale handle, or for a window without size. Any thread.
bool DescribeWindowPicture(HWND window, PictureLayer& layer);
bool ComposeWindowPicture(HWND window, const PictureOptions& options, std::vector<std::uint8_t>& png);
bool SaveWindowPicture(HWND window, const PictureOptions& options, const std::u16string& path);

}  // namespace qv::detail
