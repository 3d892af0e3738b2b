// Progress bars: a sunken trough filled up to the position's share of the range.
#include "control_paint.h"
#include "window_table.h"

namespace qv::ui::detail {

// Copies range and position from the window record in one go, then draws the trough and fills its
// left part in proportion.
void PaintProgress(HWND window) {
    int low = 0, high = 0, position = 0;
    WithControlState(window, [&](WindowRecord& r) {
        low = r.control.rangeLow;
        high = r.control.rangeHigh;
        position = r.control.position;
    });
    const ControlPaint paint(window, 0);
    HDC dc = paint.dc();
    if (!dc) return;
    RECT trough = paint.client();
    DrawEdge(dc, &trough, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    FillWith(dc, trough, GetSysColor(COLOR_3DFACE));
    // An empty range stops here too, which keeps the divisor below above zero.
    if (high <= low || position <= low) return;
    const long long width = trough.right - trough.left;
    RECT filled = trough;
    // The 64-bit width keeps the product from overflowing. Width 200, range 0 to 100, position 25:
    // 200 * 25 / 100 = 50 pixels.
    filled.right = trough.left + static_cast<LONG>(width * (position - low) / (high - low));
    FillWith(dc, filled, GetSysColor(COLOR_HIGHLIGHT));
}

}  // namespace qv::ui::detail
