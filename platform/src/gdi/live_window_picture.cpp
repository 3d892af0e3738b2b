// Pictures of live windows: their records turned into picture layers.
#include <mutex>

#include "win/detail/waitable.h"
#include "win/detail/window_picture.h"
#include "win/kernel.h"
#include "win/window.h"
#include "window_surfaces.h"

namespace qv::detail {
namespace {

using qv::ui::detail::FindWindowLocked;
using qv::ui::detail::WindowRecord;

// Deep enough for any dialog; a cycle in the records cannot make it run away.
constexpr int kMaxDepth = 32;

// With KernelLock held.
PictureLayer LayerOfLocked(WindowRecord& record, int depth) {
    PictureLayer layer;
    layer.surface = qv::gdi::SurfaceOfLocked(record);
    layer.rect = record.rect;
    if (record.exStyle & WS_EX_LAYERED) {
        if (record.layeredFlags & LWA_COLORKEY) layer.colourKey = record.colorKey;
        if (record.layeredFlags & LWA_ALPHA) layer.alpha = record.alpha;
    }
    RECT box{};
    if (record.region && GetRgnBox(record.region, &box) != RGN_ERROR) layer.region = box;
    if (depth >= kMaxDepth) return layer;
    // Children are kept front first; layers go bottom to top.
    for (auto it = record.children.rbegin(); it != record.children.rend(); ++it) {
        WindowRecord* child = FindWindowLocked(*it);
        if (child && (child->style & WS_VISIBLE)) layer.children.push_back(LayerOfLocked(*child, depth + 1));
    }
    return layer;
}

}  // namespace

bool DescribeWindowPicture(HWND window, PictureLayer& layer) {
    // Paints still due are done first, as a screen would show them; another
    // thread's windows are taken as they are (it may not be reading its queue).
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
        RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    std::lock_guard lock(KernelLock());
    WindowRecord* record = FindWindowLocked(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    layer = LayerOfLocked(*record, 0);
    if (!layer.surface) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

bool ComposeWindowPicture(HWND window, const PictureOptions& options, std::vector<std::uint8_t>& png) {
    PictureLayer layer;
    return DescribeWindowPicture(window, layer) && ComposeWindowPicture(layer, options, png);
}

bool SaveWindowPicture(HWND window, const PictureOptions& options, const std::u16string& path) {
    PictureLayer layer;
    return DescribeWindowPicture(window, layer) && SaveWindowPicture(layer, options, path);
}

}  // namespace qv::detail
