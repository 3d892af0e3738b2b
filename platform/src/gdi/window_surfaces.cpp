// Window DCs: every window draws on its own surface, the size of its
// rectangle; a picture composes the surfaces.
#include "window_surfaces.h"

#include <mutex>
#include <set>

#include "paint_objects.h"
#include "win/detail/waitable.h"
#include "win/detail/window_surface.h"

namespace qv::gdi {
namespace {

COLORREF BackgroundColour(HBRUSH background) {
    auto brush = background ? ResolveBrush(background) : nullptr;
    return brush && !brush->null ? brush->colour : RGB(255, 255, 255);
}

class DrawingProvider : public qv::ui::detail::WindowSurfaceProvider {
public:
    HDC AcquireWindowDC(HWND window) override { return Acquire(window, nullptr); }

    HDC AcquirePaintDC(HWND window, const RECT& update) override { return Acquire(window, &update); }

    bool ReleaseWindowDC(HWND, HDC dc) override {
        {
            std::lock_guard lock(mutex_);
            // Only DCs given here: a caller's memory DC is not ours to delete.
            if (given_.erase(dc) == 0) return false;
        }
        return DeleteDC(dc) != FALSE;
    }

    void FillBackground(HDC dc, const RECT& rect, HBRUSH brush) override { FillRect(dc, &rect, brush); }

    void ReleaseRegion(HRGN region) override { DeleteObject(region); }

private:
    // `clip` null: the whole surface.
    HDC Acquire(HWND window, const RECT* clip) {
        HDC dc = nullptr;
        if (!window) {
            dc = qv::detail::CreateScreenDC();
        } else {
            std::shared_ptr<qv::detail::WindowSurface> surface;
            {
                std::lock_guard lock(qv::detail::KernelLock());
                qv::ui::detail::WindowRecord* record = qv::ui::detail::FindWindowLocked(window);
                if (!record) {
                    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                    return nullptr;
                }
                surface = SurfaceOfLocked(*record);
            }
            // A window without size still gets a DC; its drawing goes nowhere.
            dc = surface ? qv::detail::CreateWindowSurfaceDC(surface, POINT{0, 0}, clip)
                         : qv::detail::CreateScreenDC();
        }
        if (dc) {
            std::lock_guard lock(mutex_);
            given_.insert(dc);
        }
        return dc;
    }

    std::mutex mutex_;
    std::set<HDC> given_;
};

}  // namespace

std::shared_ptr<qv::detail::WindowSurface> SurfaceOfLocked(qv::ui::detail::WindowRecord& record) {
    const int width = record.rect.right - record.rect.left, height = record.rect.bottom - record.rect.top;
    if (width <= 0 || height <= 0) return nullptr;
    record.surface = qv::detail::ResizeWindowSurface(record.surface, width, height, BackgroundColour(record.background));
    return record.surface;
}

}  // namespace qv::gdi

namespace qv::ui::detail {

WindowSurfaceProvider& DrawingSurfaceProvider() {
    static qv::gdi::DrawingProvider provider;
    return provider;
}

}  // namespace qv::ui::detail
