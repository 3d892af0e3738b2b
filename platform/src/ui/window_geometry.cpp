// Rectangles, coordinates, z-order and the window tree.
#include <algorithm>
#include <unistd.h>

#include "win/casefold.h"
#include "win/utf.h"
#include "window_table.h"

using namespace qv::ui::detail;

namespace {

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

// With KernelLock held: moves a window within its sibling list.
void ReorderLocked(WindowTable& table, WindowRecord& record, HWND insertAfter) {
    // The list runs front to back: index 0 is the top of the z-order.
    std::vector<HWND>& siblings = SiblingsLocked(table, record);
    // Only top-level windows gain or lose WS_EX_TOPMOST here; for a child both values just mean
    // the front.
    if (!record.parent) {
        if (insertAfter == HWND_TOPMOST) record.exStyle |= WS_EX_TOPMOST;
        if (insertAfter == HWND_NOTOPMOST) record.exStyle &= ~WS_EX_TOPMOST;
    }
    // Taken out before the band is measured, because the erase would invalidate the iterators. It
    // also means that an insertAfter naming the window itself is not found below.
    std::erase(siblings, record.handle);
    // Using at() relies on each handle in the list having a record in table.windows; a stale
    // handle would throw.
    auto isTopmost = [&](HWND h) { return (table.windows.at(h)->exStyle & WS_EX_TOPMOST) != 0; };
    const bool topmost = !record.parent && (record.exStyle & WS_EX_TOPMOST);
    // The band of the window: topmost windows stay ahead of the others.
    auto bandBegin = topmost ? siblings.begin() : std::find_if_not(siblings.begin(), siblings.end(), isTopmost);
    // With siblings [T1, T2, A, B], where T1 and T2 are topmost, the topmost band is T1 to T2 and
    // the plain band is A to B.
    auto bandEnd = topmost ? std::find_if_not(siblings.begin(), siblings.end(), isTopmost) : siblings.end();
    // Child windows have no bands, so the whole list is open to them.
    if (record.parent) {
        bandBegin = siblings.begin();
        bandEnd = siblings.end();
    }
    // The front of the band is the default, and also the fallback when insertAfter is outside the
    // band. With [T, A, B] and T topmost, a plain C placed after B gives [T, A, B, C], but placed
    // after T it gives [T, C, A, B].
    auto position = bandBegin;
    if (insertAfter == HWND_BOTTOM) {
        position = bandEnd;
    } else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
        auto after = std::find(bandBegin, bandEnd, insertAfter);
        if (after != bandEnd) position = after + 1;
    }
    siblings.insert(position, record.handle);
}

// Works on its own copy of the handles with no lock taken here around the callback, so a callback
// may create or destroy windows. Handles that have died meanwhile are skipped. A callback
// returning FALSE stops the walk and makes the result FALSE; an empty list gives TRUE.
BOOL EnumList(std::vector<HWND> windows, WNDENUMPROC callback, LPARAM lParam) {
    if (!callback) return FALSE;
    for (HWND each : windows) {
        if (!IsWindow(each)) continue;
        if (!callback(each, lParam)) return FALSE;
    }
    return TRUE;
}

// With KernelLock held: the window and its descendants, depth first.
void CollectDescendantsLocked(const WindowRecord& record, std::vector<HWND>& out) {
    // The starting record itself is not added. Each child goes in before its own descendants: for
    // children B and C, where B has a child D, the result is B, D, C.
    for (HWND child : record.children) {
        out.push_back(child);
        if (const WindowRecord* each = FindWindowLocked(child)) CollectDescendantsLocked(*each, out);
    }
}

// A null class name or title matches any window. Class names compare without regard to case, while
// the title must be equal in full.
bool Matches(const WindowRecord& record, LPCWSTR className, LPCWSTR windowName) {
    if (className && !IS_INTRESOURCE(className) && !qv::EqualsNoCase(record.className, qv::WideView(className)))
        return false;
    return !windowName || record.text == qv::WideView(windowName);
}

}  // namespace

// Position, size, z-order and visibility change in one step under the lock; the window hears of it
// afterwards through a single WM_WINDOWPOSCHANGED.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    WINDOWPOS pos;
    bool changed = false;
    {
        auto lock = LockWindows();
        WindowTable& table = TableLocked();
        WindowRecord* record = RecordOrFailLocked(window);
        if (!record) return FALSE;
        RECT rect = record->rect;
        // A move keeps the size: (10, 10, 110, 60) moved to 30, 40 becomes (30, 40, 130, 90).
        if (!(flags & SWP_NOMOVE)) rect = RECT{x, y, x + Width(rect), y + Height(rect)};
        // Must follow the move, because right and bottom are built on the new left and top.
        // Negative sizes become 0.
        if (!(flags & SWP_NOSIZE)) rect.right = rect.left + std::max(width, 0), rect.bottom = rect.top + std::max(height, 0);
        // A request that changes nothing is turned into the matching SWP_NO flag, so
        // DefaultWindowPosChanged sends no WM_MOVE or WM_SIZE for it.
        if (rect.left == record->rect.left && rect.top == record->rect.top) flags |= SWP_NOMOVE;
        if (Width(rect) == Width(record->rect) && Height(rect) == Height(record->rect)) flags |= SWP_NOSIZE;
        const bool resized = !(flags & SWP_NOSIZE);
        record->rect = rect;
        if (!(flags & SWP_NOZORDER)) ReorderLocked(table, *record, insertAfter);
        if (flags & SWP_SHOWWINDOW) record->style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW) record->style &= ~WS_VISIBLE;
        // Growing, shrinking or showing the window invalidates it; a pure move does not.
        if ((resized || (flags & SWP_SHOWWINDOW)) && !(flags & SWP_NOREDRAW)) InvalidateLocked(*record, nullptr, true);
        RefreshPaintLocked(*record);
        pos = WINDOWPOS{window, insertAfter, rect.left, rect.top, Width(rect), Height(rect), flags};
        // With both SWP_NOMOVE and SWP_NOSIZE set, given or derived above, only a z-order or
        // show/hide request still counts as a change. Moving a window to where it already is with
        // SWP_NOZORDER therefore sends nothing.
        changed = (flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE) || !(flags & SWP_NOZORDER) ||
                  (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW));
    }
    // pos lives on this stack frame, which is enough because SendMessageW returns only after the
    // handler is done with it. The lock is already released, so the handler may call SetWindowPos
    // again.
    if (changed) SendMessageW(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    return TRUE;
}

// The null insertAfter has the same value as HWND_TOP; SWP_NOZORDER keeps it from raising the
// window.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND window) { return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL DrawAnimatedRects(HWND window, int, const RECT* from, const RECT* to) {
    if (!from || !to || (window && !IsWindow(window))) {
        // A missing rectangle takes precedence: if the window is bad as well, the error is still
        // ERROR_INVALID_PARAMETER.
        SetLastError(from && to ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    auto lock = LockWindows();
    const WindowRecord* record = RecordOrFailLocked(window);
    if (!record || !rect) return FALSE;
    *rect = ScreenRectLocked(*record);
    return TRUE;
}

// The client area is as large as the window, with no frame or caption taken off. MapWindowPoints
// relies on this when it uses the window's screen corner as the client origin.
BOOL GetClientRect(HWND window, LPRECT rect) {
    auto lock = LockWindows();
    const WindowRecord* record = RecordOrFailLocked(window);
    if (!record || !rect) return FALSE;
    *rect = RECT{0, 0, Width(record->rect), Height(record->rect)};
    return TRUE;
}

// A null window stands for the screen, whose origin stays (0, 0). With from at (100, 50) and to at
// (30, 20) on the screen the shift is (70, 30), so the point (5, 5) becomes (75, 35).
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    auto lock = LockWindows();
    POINT fromOrigin{}, toOrigin{};
    for (auto [window, origin] : {std::pair{from, &fromOrigin}, std::pair{to, &toOrigin}}) {
        if (!window) continue;
        const WindowRecord* record = RecordOrFailLocked(window);
        if (!record) return 0;
        const RECT screen = ScreenRectLocked(*record);
        *origin = POINT{screen.left, screen.top};
    }
    const LONG dx = fromOrigin.x - toOrigin.x;
    const LONG dy = fromOrigin.y - toOrigin.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // A shift of (0, 0) returns 0, just as an unknown window does, so success clears the last
    // error.
    SetLastError(ERROR_SUCCESS);
    // The shift is packed as two 16-bit words, x in the low one. A shift of -1 is stored as 0xFFFF
    // and has to be read back as signed.
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
    // Checked here because the result of MapWindowPoints cannot serve as a success flag: 0 is also
    // a valid shift.
    if (!point || !IsWindow(window)) return FALSE;
    MapWindowPoints(window, nullptr, point, 1);
    return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
    if (!point || !IsWindow(window)) return FALSE;
    MapWindowPoints(nullptr, window, point, 1);
    return TRUE;
}

HWND GetParent(HWND window) {
    auto lock = LockWindows();
    const WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return nullptr;
    // A window without a parent answers with its owner, which may be null; GetAncestor with
    // GA_PARENT ignores owners.
    return record->parent ? record->parent : record->owner;
}

HWND SetParent(HWND window, HWND newParent) {
    // Top-level windows are stored with a null parent, so the desktop handle is never kept as one.
    if (newParent == kDesktopWindow) newParent = nullptr;
    auto lock = LockWindows();
    WindowTable& table = TableLocked();
    WindowRecord* record = RecordOrFailLocked(window);
    if (!record || (newParent && !RecordOrFailLocked(newParent))) return nullptr;
    // Climbs from the new parent to its root. Meeting the window on the way means it would become
    // its own ancestor, and the loops that walk up or down the tree would then not end. The window
    // named as its own parent is caught in the first round.
    for (HWND at = newParent; at; at = FindWindowLocked(at)->parent) {
        if (at == window) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    const HWND previous = record->parent;
    // Has to run while record->parent still holds the old value, because the sibling list is
    // chosen from the record. The insert below then finds the new list.
    std::erase(SiblingsLocked(table, *record), window);
    record->parent = newParent;
    if (newParent) {
        // A child has a parent and no owner, so the owner is dropped along with WS_POPUP.
        record->style = (record->style & ~WS_POPUP) | WS_CHILD;
        record->owner = nullptr;
    } else {
        record->style &= ~WS_CHILD;
    }
    SiblingsLocked(table, *record).insert(SiblingsLocked(table, *record).begin(), window);
    return previous;
}

HWND GetWindow(HWND window, UINT relation) {
    auto lock = LockWindows();
    WindowTable& table = TableLocked();
    const WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return nullptr;
    if (relation == GW_OWNER) return record->owner;
    if (relation == GW_CHILD) return record->children.empty() ? nullptr : record->children.front();
    const std::vector<HWND>& siblings = SiblingsLocked(table, *record);
    // The window is in its own sibling list, so the list is not empty and the iterator can be
    // stepped from.
    auto it = std::find(siblings.begin(), siblings.end(), window);
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        return it + 1 == siblings.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return it == siblings.begin() ? nullptr : *(it - 1);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND GetDesktopWindow() { return kDesktopWindow; }

HWND GetAncestor(HWND window, UINT flags) {
    auto lock = LockWindows();
    const WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return nullptr;
    switch (flags) {
    case GA_PARENT:
        return record->parent ? record->parent : kDesktopWindow;
    case GA_ROOT:
        return TopLevelOfLocked(window);
    case GA_ROOTOWNER: {
        HWND root = TopLevelOfLocked(window);
        // Climbs by parents to the top-level window, then across to its owner, until a window has
        // no owner. For a button in a dialog owned by a main window the steps are button, dialog,
        // main window.
        while (const WindowRecord* at = FindWindowLocked(root)) {
            if (!at->owner) break;
            root = TopLevelOfLocked(at->owner);
        }
        return root;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

BOOL IsChild(HWND parent, HWND window) {
    auto lock = LockWindows();
    // Follows parents only, not owners, and looks strictly above the window, so a window is not
    // its own child.
    for (const WindowRecord* at = FindWindowLocked(window); at && at->parent; at = FindWindowLocked(at->parent))
        if (at->parent == parent) return TRUE;
    return FALSE;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    auto lock = LockWindows();
    const WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return 0;
    // The table holds windows of this process alone, so the process id is the same for any window
    // found.
    if (processId) *processId = static_cast<DWORD>(getpid());
    return record->ownerThread;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
    std::vector<HWND> windows;
    {
        auto lock = LockWindows();
        // The handles are copied so that EnumList can run the callbacks after the lock is
        // released.
        windows = TopLevelWindowsLocked();
    }
    return EnumList(std::move(windows), callback, lParam);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam) {
    std::vector<HWND> windows;
    {
        auto lock = LockWindows();
        const WindowRecord* record = RecordOrFailLocked(parent);
        if (!record) return FALSE;
        CollectDescendantsLocked(*record, windows);
    }
    return EnumList(std::move(windows), callback, lParam);
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    return FindWindowExW(nullptr, nullptr, className, windowName);
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    auto lock = LockWindows();
    WindowTable& table = TableLocked();
    std::vector<HWND> candidates;
    if (parent == HWND_MESSAGE) {
        // Message-only windows share the top-level list with ordinary ones and are told apart by
        // their flag.
        for (HWND each : table.topLevel)
            if (table.windows.at(each)->messageOnly) candidates.push_back(each);
    } else if (parent && parent != kDesktopWindow) {
        const WindowRecord* record = RecordOrFailLocked(parent);
        if (!record) return nullptr;
        // Only direct children are searched, not deeper descendants.
        candidates = record->children;
    } else {
        candidates = TopLevelWindowsLocked();
    }
    auto it = candidates.begin();
    // Passing the previous result back in continues the search behind it. A childAfter that is not
    // among the candidates leaves the iterator at the end, so nothing is found.
    if (childAfter) {
        it = std::find(candidates.begin(), candidates.end(), childAfter);
        if (it != candidates.end()) ++it;
    }
    for (; it != candidates.end(); ++it)
        if (Matches(*table.windows.at(*it), className, windowName)) return *it;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}
