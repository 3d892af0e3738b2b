// Window longs, text, visibility, enabled state, layering and region.
#include <algorithm>

#include "win/detail/window_surface.h"
#include "win/utf.h"
#include "window_table.h"

using namespace qv::ui::detail;

namespace {

// With KernelLock held: the slot behind a dialog index, or null.
LONG_PTR* DialogSlotLocked(WindowRecord& record, int index) {
    // Ordinary windows have no dialog state; the callers turn the null into ERROR_INVALID_INDEX. A
    // returned pointer leads into the record, so it must not be used after the lock is released.
    if (!record.dialog) return nullptr;
    switch (index) {
    case DWLP_MSGRESULT:
        return &record.dialog->messageResult;
    case DWLP_USER:
        return &record.dialog->user;
    default:
        return nullptr;
    }
}

}  // namespace

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    auto lock = LockWindows();
    WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(record->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(record->instance);
    case GWLP_HWNDPARENT:
        // A child window answers with its parent, a top-level window with its owner.
        return reinterpret_cast<LONG_PTR>(record->parent ? record->parent : record->owner);
    case GWLP_ID:
        return record->id;
    case GWL_STYLE:
        return static_cast<LONG_PTR>(record->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(record->exStyle);
    case GWLP_USERDATA:
        return record->userData;
    case DWLP_DLGPROC:
        // On a window that is no dialog, this index fails like an unknown one.
        if (record->dialog) return reinterpret_cast<LONG_PTR>(record->dialog->proc);
        break;
    default:
        if (LONG_PTR* slot = DialogSlotLocked(*record, index)) return *slot;
    }
    // A stored value can be 0 too, and success does not reset the last error. A caller that must
    // tell them apart clears the last error beforehand.
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    auto lock = LockWindows();
    WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return 0;
    LONG_PTR previous = 0;
    switch (index) {
    case GWLP_WNDPROC:
        previous = reinterpret_cast<LONG_PTR>(record->proc);
        record->proc = reinterpret_cast<WNDPROC>(value);
        return previous;
    case GWLP_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(record->instance);
        record->instance = reinterpret_cast<HINSTANCE>(value);
        return previous;
    case GWLP_HWNDPARENT:
        // This index changes the owner of a top-level window. For a child it is refused with
        // ERROR_INVALID_INDEX, and the parent stays as it is.
        if (record->parent) break;
        previous = reinterpret_cast<LONG_PTR>(record->owner);
        record->owner = reinterpret_cast<HWND>(value);
        return previous;
    case GWLP_ID:
        previous = record->id;
        record->id = value;
        return previous;
    case GWL_STYLE: {
        previous = static_cast<LONG_PTR>(record->style);
        // Replaces the whole style, so callers read it first and merge their bits. Flipping
        // WS_VISIBLE here sends no WM_SHOWWINDOW, unlike ShowWindow, but the paint state still has
        // to be refreshed.
        record->style = static_cast<DWORD>(value);
        RefreshPaintLocked(*record);
        return previous;
    }
    case GWL_EXSTYLE:
        previous = static_cast<LONG_PTR>(record->exStyle);
        record->exStyle = static_cast<DWORD>(value);
        return previous;
    case GWLP_USERDATA:
        previous = record->userData;
        record->userData = value;
        return previous;
    case DWLP_DLGPROC:
        if (!record->dialog) break;
        previous = reinterpret_cast<LONG_PTR>(record->dialog->proc);
        record->dialog->proc = reinterpret_cast<decltype(record->dialog->proc)>(value);
        return previous;
    default:
        // A dialog procedure leaves its message result in such a slot, and DialogWindowProc reads
        // it back after the call.
        if (LONG_PTR* slot = DialogSlotLocked(*record, index)) {
            previous = *slot;
            *slot = value;
            return previous;
        }
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

// Cuts the value to LONG, so pointer-sized entries such as the window procedure need the Ptr form
// on 64-bit builds.
LONG GetWindowLongW(HWND window, int index) { return static_cast<LONG>(GetWindowLongPtrW(window, index)); }

LONG SetWindowLongW(HWND window, int index, LONG value) {
    // A LONG with its top bit set is sign-extended on the way; the style cases cast back to DWORD
    // and keep the original 32 bits.
    return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text goes through the window's own procedure, which may handle or refuse it.
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int bufferChars) {
    if (!buffer || bufferChars <= 0) return 0;
    {
        auto lock = LockWindows();
        const WindowRecord* record = RecordOrFailLocked(window);
        if (!record) {
            buffer[0] = 0;
            return 0;
        }
        // Another thread's window is read without waiting for that thread.
        if (!IsCurrentThreadOwner(*record)) {
            // One place is kept for the terminator: a text of 8 characters in a buffer of 5 gives
            // 4 characters, a zero at index 4 and the result 4.
            const int count = std::min<int>(static_cast<int>(record->text.size()), bufferChars - 1);
            std::copy_n(record->text.begin(), count, buffer);
            buffer[count] = 0;
            return count;
        }
    }
    // Leaves a valid empty string if the procedure does not fill the buffer. The lock is already
    // released here, so the procedure can call window functions.
    buffer[0] = 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(bufferChars),
                                         reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND window) {
    {
        auto lock = LockWindows();
        const WindowRecord* record = RecordOrFailLocked(window);
        if (!record) return 0;
        // As in GetWindowTextW, another thread's window is answered from the record, so a busy
        // thread cannot block the caller.
        if (!IsCurrentThreadOwner(*record)) return static_cast<int>(record->text.size());
    }
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL ShowWindow(HWND window, int command) {
    // Every command except SW_HIDE counts as showing.
    const bool show = command != SW_HIDE;
    bool wasVisible = false;
    {
        auto lock = LockWindows();
        WindowRecord* record = RecordOrFailLocked(window);
        if (!record) return FALSE;
        wasVisible = (record->style & WS_VISIBLE) != 0;
    }
    // Without a change there is no message, no repaint and no activation. The result is the
    // earlier visibility, not success.
    if (wasVisible == show) return wasVisible ? TRUE : FALSE;
    // Sent before the style bit changes and outside the lock, so a handler still sees the old
    // state.
    SendMessageW(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    bool activate = false;
    {
        auto lock = LockWindows();
        // Looked up again, because the handler may have destroyed the window and the earlier
        // record pointer is no longer valid.
        WindowRecord* record = FindWindowLocked(window);
        if (!record) return wasVisible ? TRUE : FALSE;
        if (show)
            record->style |= WS_VISIBLE;
        else
            record->style &= ~WS_VISIBLE;
        if (show) InvalidateLocked(*record, nullptr, true);
        RefreshPaintLocked(*record);
        // Activation is for top-level windows, and neither the command nor WS_EX_NOACTIVATE may
        // forbid it. It is decided under the lock and carried out after it.
        activate = show && !record->parent && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                   command != SW_SHOWMINNOACTIVE && !(record->exStyle & WS_EX_NOACTIVATE);
    }
    if (activate) SetActiveWindow(window);
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    auto lock = LockWindows();
    const WindowRecord* record = FindWindowLocked(window);
    return record && IsShownLocked(*record) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    bool wasDisabled = false;
    bool dropFocus = false;
    {
        auto lock = LockWindows();
        WindowRecord* record = RecordOrFailLocked(window);
        if (!record) return FALSE;
        wasDisabled = (record->style & WS_DISABLED) != 0;
        // Nothing to do if the state already fits: enabling an enabled window compares false with
        // false and returns without WM_ENABLE.
        if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
        if (enable)
            record->style &= ~WS_DISABLED;
        else
            record->style |= WS_DISABLED;
        HWND focus = TableLocked().focus;
        // A disabled window must not keep the keyboard. Focus is dropped if it is on the window
        // itself or on a control inside it when it is top-level, as with the owner of a modal
        // dialog.
        dropFocus = !enable && focus && (focus == window || TopLevelOfLocked(focus) == window);
    }
    if (dropFocus) SetFocus(nullptr);
    SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    // Tells whether the window was disabled before the call, not whether the call worked.
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
    auto lock = LockWindows();
    const WindowRecord* record = FindWindowLocked(window);
    // An unknown window counts as not enabled, so callers that care must check for existence
    // separately.
    return record && !(record->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL SetLayeredWindowAttributes(HWND window, COLORREF colorKey, BYTE alpha, DWORD flags) {
    auto lock = LockWindows();
    WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return FALSE;
    // The window must already have WS_EX_LAYERED, and flags other than these two are refused
    // before anything is stored.
    if (!(record->exStyle & WS_EX_LAYERED) || (flags & ~(LWA_COLORKEY | LWA_ALPHA))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Both values are stored even if the flags name just one; the stored flags record which were
    // meant.
    record->colorKey = colorKey;
    record->alpha = alpha;
    record->layeredFlags = flags;
    InvalidateLocked(*record, nullptr, true);
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND window, COLORREF* colorKey, BYTE* alpha, DWORD* flags) {
    auto lock = LockWindows();
    const WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return FALSE;
    if (!(record->exStyle & WS_EX_LAYERED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Null pointers are skipped, so a caller can ask for a single value.
    if (colorKey) *colorKey = record->colorKey;
    if (alpha) *alpha = record->alpha;
    if (flags) *flags = record->layeredFlags;
    return TRUE;
}

int SetWindowRgn(HWND window, HRGN region, BOOL redraw) {
    HRGN previous = nullptr;
    {
        auto lock = LockWindows();
        WindowRecord* record = RecordOrFailLocked(window);
        if (!record) return 0;
        previous = record->region;
        // The window takes over the region, so the caller must not free it afterwards. A null
        // region removes the current one.
        record->region = region;
        if (redraw) InvalidateLocked(*record, nullptr, true);
    }
    // Setting the same region again must not release it, since the window still uses it. The
    // release happens outside the lock.
    if (previous && previous != region) {
        if (WindowSurfaceProvider* surface = GetWindowSurfaceProvider()) surface->ReleaseRegion(previous);
    }
    return 1;
}

namespace qv::ui {

std::u16string WindowText(HWND window) {
    auto lock = LockWindows();
    const WindowRecord* record = FindWindowLocked(window);
    // A copy of the stored text, taken without sending WM_GETTEXT, so it works from other threads.
    // A missing window and an empty text look the same.
    return record ? record->text : std::u16string();
}

}  // namespace qv::ui
