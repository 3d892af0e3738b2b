// Where the drawing area plugs into the window system: device contexts on a
// window's surface, background fills and the release of window regions.
// Without a provider, BeginPaint and GetDC give null DCs and regions given to
// windows are only forgotten.
#pragma once

#include "win/gdi_types.h"

namespace qv::ui::detail {

// Every call comes without KernelLock, on the calling thread.
class WindowSurfaceProvider {
public:
    virtual ~WindowSurfaceProvider() = default;
    // A DC on the client area of `window` (null: the whole screen).
    virtual HDC AcquireWindowDC(HWND window) = 0;
    virtual void ReleaseWindowDC(HWND window, HDC dc) = 0;
    // Fills `rect` with the class background brush (WM_ERASEBKGND default).
    virtual void FillBackground(HDC dc, const RECT& rect, HBRUSH brush) = 0;
    // A window let go of the region SetWindowRgn gave it.
    virtual void ReleaseRegion(HRGN region) = 0;
};

// Set once, before windows paint. Thread-safe.
void SetWindowSurfaceProvider(WindowSurfaceProvider* provider);
WindowSurfaceProvider* GetWindowSurfaceProvider();

}  // namespace qv::ui::detail
