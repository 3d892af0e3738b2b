// The dialog keyboard interface: tab stops, Enter and Escape.
#include <algorithm>
#include <vector>

#include "win/dialog.h"
#include "window_table.h"

namespace {

// Runs the keyboard side of a dialog for a message loop. IsDialogMessageW takes a message meant
// for the dialog or one of its descendants, offers key presses to HandleDialogKey, swallows
// leftover Tab, Enter and Escape characters, and translates and dispatches the rest itself. Before
// a key is acted on, the control that received it is asked through WM_GETDLGCODE whether it wants
// the key. Tab order is not stored: GetNextDlgTabItem rebuilds it from the direct children in
// sibling order on every call.
bool IsTabStop(HWND control) {
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
    return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

std::vector<HWND> TabStopsOf(HWND dialog) {
    std::vector<HWND> stops;
    for (HWND at = GetWindow(dialog, GW_CHILD); at; at = GetWindow(at, GW_HWNDNEXT))
        if (IsTabStop(at)) stops.push_back(at);
    return stops;
}

// The message travels along in lParam, so a control can decide key by key. No control gives 0,
// which claims nothing.
LRESULT DialogCodeOf(HWND control, const MSG* message) {
    if (!control) return 0;
    return SendMessageW(control, WM_GETDLGCODE, message->wParam, reinterpret_cast<LPARAM>(message));
}

void SendCommand(HWND dialog, int id) {
    const HWND control = GetDlgItem(dialog, id);
    // A disabled button swallows the key. A missing one does not: Escape still sends IDCANCEL,
    // with a null lParam, to a dialog without a cancel button.
    if (control && !IsWindowEnabled(control)) return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// True when the key was the dialog's to act on.
bool HandleDialogKey(HWND dialog, const MSG* message) {
    const HWND focus = GetFocus();
    const LRESULT code = DialogCodeOf(message->hwnd, message);
    // Returning false makes IsDialogMessageW translate and dispatch the key to the control as
    // ordinary input.
    if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
    switch (message->wParam) {
    case VK_TAB: {
        if (code & DLGC_WANTTAB) return false;
        const bool backwards = qv::ui::detail::IsModifierDown(VK_SHIFT);
        if (const HWND next = GetNextDlgTabItem(dialog, focus, backwards ? TRUE : FALSE)) SetFocus(next);
        return true;
    }
    case VK_RETURN: {
        const LRESULT focusCode = DialogCodeOf(focus, message);
        // A focused push button wins over the dialog's default button, so Enter presses what the
        // user sees focused.
        if (focus && (focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            SendCommand(dialog, GetDlgCtrlID(focus));
            return true;
        }
        const auto defId = static_cast<DWORD>(SendMessageW(dialog, DM_GETDEFID, 0, 0));
        // The default id counts just when the high word carries DC_HASDEFID; otherwise Enter means
        // IDOK.
        SendCommand(dialog, HIWORD(defId) == DC_HASDEFID ? LOWORD(defId) : IDOK);
        return true;
    }
    case VK_ESCAPE:
        SendCommand(dialog, IDCANCEL);
        return true;
    default:
        return false;
    }
}

bool IsDialogCharacter(const MSG* message) {
    const WPARAM c = message->wParam;
    if (c != u'\t' && c != u'\r' && c != 0x1B) return false;
    return !(DialogCodeOf(message->hwnd, message) & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTTAB));
}

}  // namespace

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    const std::vector<HWND> stops = TabStopsOf(dialog);
    if (stops.empty()) return nullptr;
    auto it = std::find(stops.begin(), stops.end(), control);
    // A control that is no tab stop, null included, enters the ring at its first or last stop.
    if (it == stops.end()) return previous ? stops.back() : stops.front();
    const std::size_t at = static_cast<std::size_t>(it - stops.begin());
    // Wraps at both ends. With 3 stops, going back from 0 gives (0 + 3 - 1) % 3 = 2; adding the
    // size first keeps the unsigned index from passing below zero.
    return previous ? stops[(at + stops.size() - 1) % stops.size()] : stops[(at + 1) % stops.size()];
}

BOOL IsDialogMessageW(HWND dialog, LPMSG message) {
    if (!message || !dialog || !IsWindow(dialog)) return FALSE;
    // Messages for other windows stay with the caller, who must translate and dispatch them. After
    // TRUE the caller must do neither.
    if (message->hwnd != dialog && !IsChild(dialog, message->hwnd)) return FALSE;
    if (message->message == WM_KEYDOWN && HandleDialogKey(dialog, message)) return TRUE;
    if (message->message == WM_CHAR && IsDialogCharacter(message)) return TRUE;
    if (message->message == WM_KEYDOWN) TranslateMessage(message);
    DispatchMessageW(message);
    return TRUE;
}
