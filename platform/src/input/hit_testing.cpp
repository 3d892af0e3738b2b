/*
 * Finds the window under a point. For screen points it works in two stages: one candidate per
 * top-level window is gathered under KernelLock, then each is asked by message, with the lock
 * released, whether it accepts the point. The child look-up for a given parent is separate: it
 * goes one level down, works in the parent's coordinates and sends no messages.
 */
#include "input_model.h"
#include "win/detail/window_records.h"
#include "win/detail/waitable.h"
#include "win/input.h"

namespace {

using qv::ui::detail::FindWindowLocked;
using qv::ui::detail::WindowRecord;

// Right and bottom edges are outside, so of two windows that meet at x = 10 only the right one
// contains 10.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// With KernelLock held. The deepest visible child of `window` under the
// screen point (disabled children give their parent), or the window.
HWND DeepestLocked(HWND window, POINT screen) {
    const WindowRecord* record = FindWindowLocked(window);
    if (!record) return nullptr;
    // The first child that matches wins, so the order of `children` decides between overlapping
    // siblings.
    for (HWND child : record->children) {
        const WindowRecord* c = FindWindowLocked(child);
        if (!c || !(c->style & WS_VISIBLE)) continue;
        if (!Contains(qv::ui::detail::ScreenRectLocked(*c), screen)) continue;
        // Ends the search: siblings later in the list are not tried, even if they contain the
        // point.
        if (c->style & WS_DISABLED) return window;
        return DeepestLocked(child, screen);
    }
    return window;
}

// Candidates front to back: for each shown top-level window under the point,
// its deepest child there.
std::vector<HWND> CandidatesAt(POINT screen) {
    std::vector<HWND> out;
    // Released on return, before HitTestAt sends anything, so no window procedure runs under this
    // lock.
    std::lock_guard guard(qv::detail::KernelLock());
    for (HWND top : qv::ui::detail::TopLevelWindowsLocked()) {
        const WindowRecord* record = FindWindowLocked(top);
        // A disabled top-level window is passed over entirely, unlike a disabled child, whose
        // parent answers for it.
        if (!record || !(record->style & WS_VISIBLE) || (record->style & WS_DISABLED)) continue;
        if (record->exStyle & WS_EX_TRANSPARENT) continue;
        if (!Contains(qv::ui::detail::ScreenRectLocked(*record), screen)) continue;
        out.push_back(DeepestLocked(top, screen));
    }
    return out;
}

}  // namespace

namespace qv::input::detail {

HWND HitTestAt(POINT point, LRESULT* hit) {
    for (HWND candidate : CandidatesAt(point)) {
        // The window may claim to be see-through at this point.
        const LRESULT answer = SendMessageW(candidate, WM_NCHITTEST, 0,
                                            MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
        // Moves on to the next top-level window's candidate; the parent and siblings of the
        // transparent one are not asked.
        if (answer == HTTRANSPARENT) continue;
        if (hit) *hit = answer;
        return candidate;
    }
    if (hit) *hit = HTNOWHERE;
    return nullptr;
}

}  // namespace qv::input::detail

// Sends messages to windows, so call it without holding locks their procedures may need.
HWND WindowFromPoint(POINT point) { return qv::input::detail::HitTestAt(point, nullptr); }

HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
    std::lock_guard guard(qv::detail::KernelLock());
    const WindowRecord* record = FindWindowLocked(parent);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The whole window size moved to the origin: a rect from (100,50) to (300,150) becomes (0,0)
    // to (200,100). Child rects are compared with the same point, so they are relative to the
    // parent.
    const RECT client{0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
    if (!Contains(client, point)) return nullptr;
    for (HWND child : record->children) {
        const WindowRecord* c = FindWindowLocked(child);
        if (!c || !Contains(c->rect, point)) continue;
        // Each flag makes the search look past such a child to the siblings after it.
        if ((flags & CWP_SKIPINVISIBLE) && !(c->style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (c->style & WS_DISABLED)) continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (c->exStyle & WS_EX_TRANSPARENT)) continue;
        return child;
    }
    // Inside the parent but on no accepted child.
    return parent;
}

// CWP_ALL filters nothing, so hidden and disabled children count too.
HWND ChildWindowFromPoint(HWND parent, POINT point) { return ChildWindowFromPointEx(parent, point, CWP_ALL); }
