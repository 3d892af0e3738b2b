#include "input_model.h"
#include "win/window.h"

namespace {

using qv::input::detail::TheInputModel;

// Not among the shared error codes: only LoadCursorW reports it here.
constexpr DWORD kResourceNameNotFound = 1814;

// System cursors are handles of their own range, one per id.
constexpr ULONG_PTR kSystemCursorBase = 0x7F000000;

bool IsSystemCursorId(ULONG_PTR id) {
    static const ULONG_PTR ids[] = {32512, 32513, 32514, 32515, 32646, 32648, 32649, 32650};
    for (ULONG_PTR known : ids)
        if (known == id) return true;
    return false;
}

}  // namespace

HWND SetCapture(HWND window) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND previous = nullptr;
    {
        auto& model = TheInputModel();
        std::lock_guard guard(model.lock);
        previous = model.capture;
        model.capture = window;
    }
    if (previous && previous != window && IsWindow(previous))
        SendNotifyMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return IsWindow(previous) ? previous : nullptr;
}

BOOL ReleaseCapture() {
    HWND previous = nullptr;
    {
        auto& model = TheInputModel();
        std::lock_guard guard(model.lock);
        previous = model.capture;
        model.capture = nullptr;
    }
    if (previous && IsWindow(previous)) SendNotifyMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    HWND capture = nullptr;
    {
        auto& model = TheInputModel();
        std::lock_guard guard(model.lock);
        capture = model.capture;
    }
    // A window destroyed while holding the capture holds it no more.
    return capture && IsWindow(capture) ? capture : nullptr;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& model = TheInputModel();
    if (track->dwFlags & TME_QUERY) {
        std::lock_guard guard(model.lock);
        const bool tracking = model.leaveTracked && IsWindow(model.leaveTracked);
        track->dwFlags = tracking ? TME_LEAVE : 0;
        track->hwndTrack = tracking ? model.leaveTracked : nullptr;
        track->dwHoverTime = 0;
        return TRUE;
    }
    if (!IsWindow(track->hwndTrack)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!(track->dwFlags & TME_LEAVE)) return TRUE;  // hover alone is not tracked
    if (track->dwFlags & TME_CANCEL) {
        std::lock_guard guard(model.lock);
        if (model.leaveTracked == track->hwndTrack) model.leaveTracked = nullptr;
        return TRUE;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    if (WindowFromPoint(cursor) != track->hwndTrack) {
        // Not over the window now: the leave is reported at once.
        PostMessageW(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
        return TRUE;
    }
    std::lock_guard guard(model.lock);
    model.leaveTracked = track->hwndTrack;
    return TRUE;
}

BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT track) { return TrackMouseEvent(track); }

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    const auto id = reinterpret_cast<ULONG_PTR>(name);
    if (instance || !IsSystemCursorId(id)) {
        // Cursors of a module's resources are not kept: the programs use
        // system cursors only.
        SetLastError(kResourceNameNotFound);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(kSystemCursorBase + id);
}

HCURSOR SetCursor(HCURSOR cursor) {
    auto& model = TheInputModel();
    std::lock_guard guard(model.lock);
    HCURSOR previous = model.cursor;
    model.cursor = cursor;
    return previous;
}

HCURSOR GetCursor() {
    auto& model = TheInputModel();
    std::lock_guard guard(model.lock);
    return model.cursor;
}

SHORT GetKeyState(int virtualKey) {
    TheInputModel();  // the hook that keeps the seen keys is set on first use
    return qv::input::detail::KeysSeenDown().count(virtualKey) ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int virtualKey) {
    auto& model = TheInputModel();
    std::lock_guard guard(model.lock);
    return model.keysDown.count(virtualKey) ? static_cast<SHORT>(0x8000) : 0;
}
