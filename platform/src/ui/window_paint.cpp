// Update regions (kept as one bounding rectangle per window), WM_PAINT and
// device contexts from the drawing area.
#include <algorithm>
#include <atomic>

#include "win/detail/window_surface.h"
#include "window_table.h"

using namespace qv::ui::detail;

namespace {

// Null stands for the default drawing provider, which GetWindowSurfaceProvider puts in its place.
// Atomic because the paint calls read it without holding KernelLock.
std::atomic<WindowSurfaceProvider*> g_surface{nullptr};

// Right and bottom are exclusive. Inverted rectangles count as empty too, and Intersect relies on
// that for inputs that do not meet.
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Inputs that do not overlap give an inverted rectangle, not a zero one: (0,0,10,10) with
// (20,0,30,10) gives (20,0,10,10). Test the result with IsEmpty before using it.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Empty inputs are skipped because their coordinates would still pull the bounds: joining RECT{}
// with (50,50,60,60) by min and max alone would give (0,0,60,60).
RECT Union(const RECT& a, const RECT& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT ClientOf(const WindowRecord& record) {
    return RECT{0, 0, record.rect.right - record.rect.left, record.rect.bottom - record.rect.top};
}

// With KernelLock held.
void ValidateLocked(WindowRecord& record, const RECT* rect) {
    // A null rect, or an update rectangle that is already empty, goes straight to the clearing
    // below. Otherwise, with (0,0,100,100) pending, validating (0,0,100,50) changes nothing, while
    // (0,0,200,200) clears it all.
    if (rect && !IsEmpty(record.updateRect)) {
        const RECT left = Intersect(*rect, record.updateRect);
        // One rectangle per window: only a cover of all of it validates.
        if (left.left != record.updateRect.left || left.top != record.updateRect.top ||
            left.right != record.updateRect.right || left.bottom != record.updateRect.bottom)
            return;
    }
    record.updatePending = false;
    record.eraseNeeded = false;
    record.updateRect = RECT{};
    // The flag must be cleared before this call, which reads updatePending to decide whether
    // WM_PAINT stays queued.
    RefreshPaintLocked(record);
}

}  // namespace

namespace qv::ui::detail {

void SetWindowSurfaceProvider(WindowSurfaceProvider* provider) { g_surface.store(provider); }
WindowSurfaceProvider* GetWindowSurfaceProvider() {
    WindowSurfaceProvider* set = g_surface.load();
    return set ? set : &DrawingSurfaceProvider();
}

void InvalidateLocked(WindowRecord& record, const RECT* rect, bool erase) {
    const RECT area = rect ? Intersect(*rect, ClientOf(record)) : ClientOf(record);
    // A given rectangle that misses the client area changes nothing. A null rect passes even for a
    // window of zero size, which then has a paint pending with an empty update rectangle.
    if (rect && IsEmpty(area)) return;
    record.updateRect = Union(record.updateRect, area);
    record.updatePending = true;
    // Once asked for, the erase stays due until validation, even if later invalidations do not ask
    // for it.
    record.eraseNeeded = record.eraseNeeded || erase;
    RefreshPaintLocked(record);
}

void RefreshPaintLocked(WindowRecord& record) {
    if (qv::detail::ThreadRecord* owner = qv::detail::FindThreadLocked(record.ownerThread, false))
        qv::detail::SetPaintPendingLocked(*owner, record.handle, record.updatePending && IsShownLocked(record));
    // Children are visited because IsShownLocked depends on every ancestor: showing or hiding a
    // parent changes whether their own pending paints may be queued.
    for (HWND child : record.children)
        if (WindowRecord* each = FindWindowLocked(child)) RefreshPaintLocked(*each);
}

}  // namespace qv::ui::detail

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    auto lock = LockWindows();
    if (!window) {
        // A null window means all top-level windows except message-only ones. Each is invalidated
        // whole, so `rect` is ignored here. The lookup is not checked for null because every
        // handle in the list has a record while the lock is held.
        for (HWND each : TopLevelWindowsLocked()) InvalidateLocked(*FindWindowLocked(each), nullptr, erase);
        return TRUE;
    }
    WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return FALSE;
    InvalidateLocked(*record, rect, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
    auto lock = LockWindows();
    WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return FALSE;
    ValidateLocked(*record, rect);
    return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL) {
    auto lock = LockWindows();
    const WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return FALSE;
    if (rect) *rect = record->updatePending ? record->updateRect : RECT{};
    // A pending paint with an empty rectangle reports FALSE, although UpdateWindow would still
    // send WM_PAINT for it.
    return record->updatePending && !IsEmpty(record->updateRect) ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
    bool pending = false;
    {
        auto lock = LockWindows();
        const WindowRecord* record = RecordOrFailLocked(window);
        if (!record) return FALSE;
        pending = record->updatePending && IsShownLocked(*record);
    }
    // Sent after the lock is released: the window procedure will normally call BeginPaint, which
    // takes KernelLock itself, and a std::mutex cannot be taken twice by one thread.
    if (pending) SendMessageW(window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags) {
    std::vector<HWND> targets{window};
    {
        auto lock = LockWindows();
        WindowRecord* record = RecordOrFailLocked(window);
        if (!record) return FALSE;
        if (flags & RDW_ALLCHILDREN) {
            // The list grows while it is walked, so children of children are reached too. The loop
            // uses an index because insert may move the elements and would invalidate iterators.
            for (std::size_t i = 0; i < targets.size(); ++i)
                if (const WindowRecord* each = FindWindowLocked(targets[i]))
                    targets.insert(targets.end(), each->children.begin(), each->children.end());
        }
        for (HWND each : targets) {
            WindowRecord* target = FindWindowLocked(each);
            // `rect` is in the coordinates of the named window, so it applies to that one alone;
            // descendants are handled whole.
            const RECT* area = each == window ? rect : nullptr;
            if (flags & RDW_INVALIDATE) InvalidateLocked(*target, area, (flags & RDW_ERASE) != 0);
            if (flags & RDW_VALIDATE) ValidateLocked(*target, area);
        }
    }
    // Runs without the lock because UpdateWindow takes it for each window. If painting one window
    // destroys a later one, UpdateWindow returns FALSE for that handle and the loop goes on.
    if (flags & RDW_UPDATENOW)
        for (HWND each : targets) UpdateWindow(each);
    return TRUE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    if (!paint) return nullptr;
    *paint = PAINTSTRUCT{};
    bool erase = false;
    {
        auto lock = LockWindows();
        WindowRecord* record = RecordOrFailLocked(window);
        if (!record) return nullptr;
        paint->rcPaint = record->updatePending ? record->updateRect : RECT{};
        erase = record->eraseNeeded;
        // Comes after the rectangle and erase flag are copied, since it clears both, and before
        // any drawing, so an invalidation made during painting queues a new WM_PAINT instead of
        // being wiped.
        ValidateLocked(*record, nullptr);
    }
    WindowSurfaceProvider* surface = GetWindowSurfaceProvider();
    // Drawing lands only inside what was invalidated, as on a real screen.
    paint->hdc = surface ? surface->AcquirePaintDC(window, paint->rcPaint) : nullptr;
    // A nonzero answer means the background was erased, so fErase tells the caller whether erasing
    // is still left to do. Without a pending erase it keeps the FALSE from the zeroed struct.
    if (erase) paint->fErase = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE : TRUE;
    return paint->hdc;
}

// Only gives back the DC; BeginPaint has already validated the window.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    WindowSurfaceProvider* surface = GetWindowSurfaceProvider();
    if (surface && paint->hdc) surface->ReleaseWindowDC(window, paint->hdc);
    return TRUE;
}

HDC GetDC(HWND window) {
    // A null window is allowed and handed on to the provider; only a non-null handle that is not a
    // window fails here.
    if (window && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    WindowSurfaceProvider* surface = GetWindowSurfaceProvider();
    return surface ? surface->AcquireWindowDC(window) : nullptr;
}

// Windows have no frame: the window DC is the client DC.
HDC GetWindowDC(HWND window) { return GetDC(window); }

int ReleaseDC(HWND window, HDC dc) {
    WindowSurfaceProvider* surface = GetWindowSurfaceProvider();
    if (!surface || !dc) return 0;
    return surface->ReleaseWindowDC(window, dc) ? 1 : 0;
}
