// Keyboard focus, the active window and the foreground window. The focus is
// one for the whole desktop; GetFocus answers only on the focus's own thread.
#include "window_table.h"

using namespace qv::ui::detail;

// The table changes under the lock, but WM_KILLFOCUS and WM_SETFOCUS go out after it is released,
// since their handlers may call back into window functions.
HWND SetFocus(HWND window) {
    HWND previous = nullptr;
    {
        auto lock = LockWindows();
        WindowTable& table = TableLocked();
        previous = table.focus;
        const WindowRecord* old = FindWindowLocked(previous);
        // A focus window of another thread is hidden from the caller: it is neither returned nor
        // sent WM_KILLFOCUS.
        if (old && !IsCurrentThreadOwner(*old)) previous = nullptr;
        if (window) {
            const WindowRecord* record = RecordOrFailLocked(window);
            if (!record) return nullptr;
            if (!IsCurrentThreadOwner(*record)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            if (record->style & WS_DISABLED) return nullptr;
            // Setting the focus where it already is sends no messages and returns the window
            // itself.
            if (table.focus == window) return previous;
            // The active window follows the focus up to its top-level window. A null window clears
            // the focus but leaves the active window alone.
            table.active = TopLevelOfLocked(window);
        }
        table.focus = window;
    }
    if (previous) SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window) SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus() {
    auto lock = LockWindows();
    // The stored focus may belong to any thread, so the owner check turns a foreign one into null.
    const WindowRecord* record = FindWindowLocked(TableLocked().focus);
    return record && IsCurrentThreadOwner(*record) ? record->handle : nullptr;
}

HWND SetActiveWindow(HWND window) {
    auto lock = LockWindows();
    WindowTable& table = TableLocked();
    const WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return nullptr;
    const HWND previous = table.active;
    table.active = TopLevelOfLocked(window);
    return previous;
}

HWND GetActiveWindow() {
    auto lock = LockWindows();
    const WindowRecord* record = FindWindowLocked(TableLocked().active);
    return record && IsCurrentThreadOwner(*record) ? record->handle : nullptr;
}

BOOL SetForegroundWindow(HWND window) {
    auto lock = LockWindows();
    WindowTable& table = TableLocked();
    if (!RecordOrFailLocked(window)) return FALSE;
    table.foreground = TopLevelOfLocked(window);
    // The foreground window also becomes the active one; the focus stays where it was.
    table.active = table.foreground;
    return TRUE;
}

HWND GetForegroundWindow() {
    auto lock = LockWindows();
    return TableLocked().foreground;
}
