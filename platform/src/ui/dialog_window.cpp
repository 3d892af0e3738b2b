// Dialog windows: creation from templates, the modal loop, EndDialog, the
// dialog class's procedure and the dialog item functions.
#include <string>

#include "win/dialog.h"
#include "win/utf.h"
#include "control_paint.h"
#include "window_table.h"

using namespace qv::ui::detail;

namespace {

// Creates dialogs from registered templates, runs them modally and gives access to their controls
// by id. CreateDialogParamW passes this struct through window creation to DialogWindowProc, which
// attaches the dialog state to the window record and from then on offers messages to the dialog
// procedure before DefDlgProcW. DialogBoxParamW adds a message loop that runs until EndDialog sets
// the ended flag in that state. The item functions find a control with GetDlgItem and then mostly
// send it a message.
struct DialogCreation {
    DLGPROC proc = nullptr;
};

// Messages whose dialog-procedure answer is the message result itself.
bool AnswersDirectly(UINT message) {
    return message == WM_INITDIALOG || (message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC) ||
           message == WM_GETDLGCODE;
}

WORD DefaultIdOf(HWND dialog) {
    WORD id = IDOK;
    WithControlState(dialog, [&](WindowRecord& r) {
        if (r.dialog) id = r.dialog->defaultId;
    });
    return id;
}

bool HasEnded(HWND dialog) {
    // Starts as true so that a window whose record cannot be reached counts as ended, which stops
    // the modal loop.
    bool ended = true;
    WithControlState(dialog, [&](WindowRecord& r) { ended = !r.dialog || r.dialog->ended; });
    return ended;
}

RECT ToPixels(int x, int y, int width, int height) {
    // The edges are converted, not the size, so neighbouring controls that share an edge in dialog
    // units share it in pixels. The width can differ by a pixel: with a base unit of 6, x = 1 and
    // width = 1 become 1 to 3, while the width alone would give 1.
    RECT rect{x, y, x + width, y + height};
    MapDialogRect(nullptr, &rect);
    return rect;
}

HWND FirstTabStop(HWND dialog) { return GetNextDlgTabItem(dialog, nullptr, FALSE); }

}  // namespace

namespace qv::ui::detail {

LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The state must exist before later messages look for it. The create parameter must be null or
    // point to a DialogCreation; it lives on the stack of CreateDialogParamW, so its content is
    // copied here.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        const auto* creation = static_cast<const DialogCreation*>(create->lpCreateParams);
        WithControlState(window, [&](WindowRecord& r) {
            r.dialog = std::make_unique<DialogState>();
            r.dialog->proc = creation ? creation->proc : nullptr;
        });
    }
    // Read again for every message, so a procedure replaced through DWLP_DLGPROC serves from the
    // next message on. It is copied out so that the call happens outside the state callback.
    DLGPROC proc = nullptr;
    WithControlState(window, [&](WindowRecord& r) {
        if (r.dialog) proc = r.dialog->proc;
    });
    if (proc && message != WM_NCCREATE && message != WM_CREATE) {
        // Cleared first, or a procedure that returns TRUE without setting a result would pass on
        // the one from an earlier message. A nested message to the same dialog clears it as well,
        // so a procedure should set it last.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
        const INT_PTR handled = proc(window, message, wParam, lParam);
        // For these messages the return value is the answer, and 0 is passed on too, without
        // trying DefDlgProcW.
        if (AnswersDirectly(message)) return handled;
        if (handled) return GetWindowLongPtrW(window, DWLP_MSGRESULT);
    }
    return DefDlgProcW(window, message, wParam, lParam);
}

}  // namespace qv::ui::detail

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case DM_GETDEFID:
        return static_cast<LRESULT>(MAKELONG(DefaultIdOf(dialog), DC_HASDEFID));
    case DM_SETDEFID:
        WithControlState(dialog, [&](WindowRecord& r) {
            if (r.dialog) r.dialog->defaultId = static_cast<WORD>(wParam);
        });
        return TRUE;
    case WM_CLOSE:
        // Closing does not destroy the dialog. It becomes a cancel command, and the dialog
        // procedure decides what follows.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case WM_INITDIALOG:
    case WM_GETDLGCODE:
        return 0;
    case WM_ERASEBKGND:
        return EraseDialogBackground(dialog, reinterpret_cast<HDC>(wParam));
    default:
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM initParam) {
    qv::ui::DialogTemplate found;
    // Templates are found by integer id alone; a string name fails like an unknown id.
    if (!IS_INTRESOURCE(templateName) ||
        !qv::ui::FindDialogTemplate(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(templateName)), &found)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    RECT rect = ToPixels(found.x, found.y, found.width, found.height);
    if (found.style & DS_CENTER) {
        RECT around{};
        // Without a usable parent rectangle the template's own position stays. With a parent from
        // 100 to 500 and a dialog 200 wide, left becomes 100 + (400 - 200) / 2 = 200.
        if (parent && GetWindowRect(parent, &around)) {
            const LONG width = rect.right - rect.left;
            const LONG height = rect.bottom - rect.top;
            rect.left = around.left + ((around.right - around.left) - width) / 2;
            rect.top = around.top + ((around.bottom - around.top) - height) / 2;
            rect.right = rect.left + width;
            rect.bottom = rect.top + height;
        }
    }
    DialogCreation creation{proc};
    // WS_VISIBLE is held back so that the dialog does not appear before its controls exist and
    // WM_INITDIALOG has run.
    const HWND dialog = CreateWindowExW(found.exStyle | WS_EX_CONTROLPARENT, WC_DIALOGW, found.caption.c_str(),
                                       found.style & ~WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                                       rect.bottom - rect.top, parent, nullptr, instance, &creation);
    if (!dialog) return nullptr;
    if (found.fontPoints)
        WithControlState(dialog, [&](WindowRecord& r) {
            if (!r.dialog) return;
            r.dialog->fontName = found.fontName;
            r.dialog->fontPoints = found.fontPoints;
        });
    for (const qv::ui::DialogControl& control : found.controls) {
        const RECT at = ToPixels(control.x, control.y, control.width, control.height);
        const HWND made = CreateWindowExW(control.exStyle, control.className.c_str(), control.text.c_str(),
                                          control.style | WS_CHILD, at.left, at.top, at.right - at.left,
                                          at.bottom - at.top, dialog,
                                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance, nullptr);
        if (!made) {
            // The error is saved because DestroyWindow may overwrite it. Destroying the dialog
            // also takes down the controls made so far.
            const DWORD error = GetLastError();
            DestroyWindow(dialog);
            SetLastError(error);
            return nullptr;
        }
        // Sent as a message, so the dialog procedure sees it too. If several buttons have this
        // style, the last one becomes the default.
        if (control.className == WC_BUTTONW && (control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(control.id), 0);
    }
    const HWND first = FirstTabStop(dialog);
    // TRUE from the procedure asks for focus on the first tab stop; FALSE means it has dealt with
    // focus itself. The procedure may have destroyed the control, hence the IsWindow test.
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam) && first && IsWindow(first))
        SetFocus(first);
    if (!IsWindow(dialog)) return nullptr;
    // A dialog that called EndDialog during WM_INITDIALOG is not flashed on screen.
    if ((found.style & WS_VISIBLE) && !HasEnded(dialog)) ShowWindow(dialog, SW_SHOW);
    return dialog;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM initParam) {
    // The parent may be a control inside a window; it is the top-level window that has to be
    // blocked.
    const HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    // True when the owner was enabled and this call is the one to disable it. An owner that was
    // disabled before, for instance by an outer modal dialog, is left that way at the end.
    const bool disabledOwner = owner && IsWindowEnabled(owner);
    const HWND dialog = CreateDialogParamW(instance, templateName, parent, proc, initParam);
    if (!dialog) return -1;
    // Disabled after creation has succeeded, so the failure path above has nothing to undo.
    if (disabledOwner) EnableWindow(owner, FALSE);
    if (!HasEnded(dialog)) ShowWindow(dialog, SW_SHOW);
    INT_PTR result = 0;
    MSG message;
    while (IsWindow(dialog) && !HasEnded(dialog)) {
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
            // The enclosing loop must see the quit too.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        // Messages for the thread's other windows are still delivered, so those keep working while
        // the dialog is open.
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // The end code lives in the dialog's state and must be read before DestroyWindow below. A loop
    // left by a quit message without EndDialog gives 0.
    WithControlState(dialog, [&](WindowRecord& r) {
        if (r.dialog && r.dialog->ended) result = r.dialog->endCode;
    });
    // Enabled before the dialog is destroyed, so the owner is not still blocked while the dialog
    // goes away.
    if (disabledOwner) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    DWORD owner = 0;
    const bool isDialog = WithControlState(dialog, [&](WindowRecord& r) {
        // Leaves owner at 0, which the check below uses to reject windows that are not dialogs.
        if (!r.dialog) return;
        // Just a mark: the window stays alive until DialogBoxParamW sees the flag and destroys it.
        // A modeless dialog is not destroyed by this.
        r.dialog->ended = true;
        r.dialog->endCode = result;
        owner = r.ownerThread;
    });
    if (!isDialog || !owner) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Wakes the modal loop, which checks the flag after each message.
    PostMessageW(dialog, WM_NULL, 0, 0);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    // Searches direct children in sibling order, so with duplicate ids the first one is returned.
    for (HWND at = GetWindow(dialog, GW_CHILD); at; at = GetWindow(at, GW_HWNDNEXT))
        if (GetDlgCtrlID(at) == id) return at;
    SetLastError(IsWindow(dialog) ? ERROR_CONTROL_ID_NOT_FOUND : ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

int GetDlgCtrlID(HWND control) { return static_cast<int>(GetWindowLongPtrW(control, GWLP_ID)); }

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND item = GetDlgItem(dialog, id);
    // A missing item also gives 0, so the result alone does not tell it from a control that
    // answered 0.
    return item ? SendMessageW(item, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    const HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int bufferChars) {
    const HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // The caller gets an empty string rather than stale buffer content when the item is
        // missing.
        if (buffer && bufferChars > 0) buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(item, buffer, bufferChars));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits read two ways: 0xFFFFFFFF is written as "-1" when signed and "4294967295" when
    // not.
    const std::string text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    const std::u16string wide = qv::ToUtf16(text);
    return SetDlgItemTextW(dialog, id, wide.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    // Set before the first exit, so every failure reports FALSE. It is the way to tell a real 0
    // from a failure.
    if (translated) *translated = FALSE;
    const HWND item = GetDlgItem(dialog, id);
    if (!item) return 0;
    const std::string text = qv::ToUtf8(qv::ui::WindowText(item));
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        // The whole text must be a number: "12a" stops after two characters and fails. A negative
        // value needs isSigned, and -1 then comes back as 0xFFFFFFFF.
        if (used != text.size() || (!isSigned && value < 0) || value > 0xFFFFFFFFLL) return 0;
        if (translated) *translated = TRUE;
        return static_cast<UINT>(value);
    } catch (...) {
        return 0;
    }
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    const HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessageW(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    const HWND item = GetDlgItem(dialog, id);
    return item ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    if (!IsWindow(dialog)) return FALSE;
    // Both ends are included and gaps in the ids are skipped. For 101 to 103 with checkId 102, the
    // outer two are cleared; a checkId outside the range clears the whole group.
    for (int id = firstId; id <= lastId; ++id)
        if (const HWND item = GetDlgItem(dialog, id))
            SendMessageW(item, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}
