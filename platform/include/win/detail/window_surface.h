// Where the drawing area plugs into the window system: device contexts on a
// window's surface, background fills and the release of window regions.
// The drawing area's provider serves until another one is set (tests may set
// their own; setting null goes back to the drawing area's).
#pragma once

#include "win/gdi_types.h"

namespace qv::ui::detail {

// Every call comes without KernelLock, on the calling thread.
class WindowSurfaceProvider {
public:
    virtual ~WindowSurfaceProvider() = default;
    // A DC on the client area of `window` (null: the whole screen).
    virtual HDC AcquireWindowDC(HWND window) = 0;
    // A DC for BeginPaint: drawing outside `update` (client pixels) is cut off.
    virtual HDC AcquirePaintDC(HWND window, const RECT& update) {
        (void)update;
        return AcquireWindowDC(window);
    }
    // False for a DC that AcquireWindowDC did not give (or gave back already).
    virtual bool ReleaseWindowDC(HWND window, HDC dc) = 0;
    // Fills `rect` with the class background brush (WM_ERASEBKGND default).
    virtual void FillBackground(HDC dc, const RECT& rect, HBRUSH brush) = 0;
    // A window let go of the region SetWindowRgn gave it.
    virtual void ReleaseRegion(HRGN region) = 0;
};

// Set once, before windows paint. Thread-safe.
void SetWindowSurfaceProvider(WindowSurfaceProvider* provider);
WindowSurfaceProvider* GetWindowSurfaceProvider();
// The drawing area's provider: every window keeps a surface the size of its
// rectangle (WindowRecord::surface).
WindowSurfaceProvider& DrawingSurfaceProvider();

}  // namespace qv::ui::detail
