// The standard controls of dialogs: static, button (push, check box, radio),
// edit and progress bar. Their state lives in the window record so pictures
// and tests can read it.
#include <algorithm>
#include <mutex>

#include "control_paint.h"
#include "win/dialog.h"
#include "win/utf.h"
#include "window_table.h"

using namespace qv::ui::detail;

namespace {

// Runs the static, button, edit and progress controls through one window procedure each and
// registers them together with the dialog class. The procedures keep their state in the window
// record, change it inside WithControlState, and invalidate the window afterwards so that WM_PAINT
// reaches the matching painter. Mouse, space bar and BM_CLICK meet in Click, while typed and
// EM_REPLACESEL text meet in AppendToEdit. Both store the new state before they notify the parent,
// so its handler can read the result.
DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }
DWORD ButtonKind(HWND window) { return StyleOf(window) & BS_TYPEMASK; }

// The control's id goes in the low word and the code in the high word: id 100 with EN_CHANGE
// (0x0300) gives 0x03000064. The parent handles the message before this returns, and may change
// the control while doing so.
void Notify(HWND control, WORD code) {
    const HWND parent = GetParent(control);
    if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code),
                             reinterpret_cast<LPARAM>(control));
}

// Default processing, then a repaint: the look follows the change.
LRESULT DefaultThenRepaint(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The default processing has to come first, since it stores the text or state that the repaint
    // will show.
    const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
    InvalidateRect(window, nullptr, TRUE);
    return result;
}

// Comparing and storing happen in one callback. The repaint is requested outside it, and not at
// all when the value stays the same.
void SetPushed(HWND window, bool pushed) {
    bool changed = false;
    WithControlState(window, [&](WindowRecord& r) {
        changed = r.control.pushed != pushed;
        r.control.pushed = pushed;
    });
    if (changed) InvalidateRect(window, nullptr, TRUE);
}

bool IsRadio(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }

int GetCheck(HWND window) {
    int check = 0;
    WithControlState(window, [&](WindowRecord& r) { check = r.control.check; });
    return check;
}

// Sends no notification, so BM_SETCHECK from a program does not look like a click to the parent;
// Click adds BN_CLICKED itself.
void SetCheck(HWND window, int check) {
    bool changed = false;
    WithControlState(window, [&](WindowRecord& r) {
        changed = r.control.check != check;
        r.control.check = check;
    });
    if (changed) InvalidateRect(window, nullptr, TRUE);
}

// The auto radio buttons of the group around `button` (WS_GROUP starts one).
std::vector<HWND> RadioGroupOf(HWND button) {
    std::vector<HWND> group;
    const HWND parent = GetParent(button);
    // Without a parent there are no siblings to search, so the button is a group of its own.
    if (!parent) return {button};
    bool inGroup = false;
    // Walks the siblings in order and starts the list afresh at each WS_GROUP until the button has
    // been met; the next WS_GROUP then ends the walk. With A (WS_GROUP), B, C (WS_GROUP), D, the
    // button D gives C and D, and the button A gives A and B.
    for (HWND at = GetWindow(parent, GW_CHILD); at; at = GetWindow(at, GW_HWNDNEXT)) {
        if (StyleOf(at) & WS_GROUP) {
            if (inGroup) break;
            group.clear();
        }
        if (IsRadio(ButtonKind(at))) group.push_back(at);
        // Set after the WS_GROUP test, so a button that itself starts the group does not end the
        // walk at once.
        if (at == button) inGroup = true;
    }
    return group;
}

void Click(HWND button) {
    // A disabled button neither changes nor notifies, and this holds for BM_CLICK as well.
    if (!IsWindowEnabled(button)) return;
    switch (ButtonKind(button)) {
    case BS_AUTOCHECKBOX:
        // An indeterminate box becomes checked too, since anything but checked turns into checked.
        SetCheck(button, GetCheck(button) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        break;
    case BS_AUTO3STATE:
        // Cycles unchecked 0, checked 1, indeterminate 2, and back to 0.
        SetCheck(button, (GetCheck(button) + 1) % 3);
        break;
    case BS_AUTORADIOBUTTON:
        // The group may also hold plain BS_RADIOBUTTON buttons. Their check is left alone, because
        // it is the parent's to set.
        for (HWND each : RadioGroupOf(button))
            if (ButtonKind(each) == BS_AUTORADIOBUTTON) SetCheck(each, each == button ? BST_CHECKED : BST_UNCHECKED);
        break;
    // The kinds without automatic behaviour just notify, and the parent decides what to change.
    default:
        break;
    }
    // Comes last, so a handler that sends BM_GETCHECK gets the new value.
    Notify(button, BN_CLICKED);
}

// The dialog manager uses the answer to move the default look between push buttons. A group box
// answers as a static, so it is not treated as a button.
LRESULT DialogCodeOfButton(HWND button) {
    switch (ButtonKind(button)) {
    case BS_PUSHBUTTON:
    case BS_OWNERDRAW:
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_DEFPUSHBUTTON:
        return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX:
        return DLGC_STATIC;
    default:
        return DLGC_BUTTON;
    }
}

// The old handle goes back to the sender and is not deleted here, so releasing it stays with the
// program.
LRESULT SwapImage(HWND window, LPARAM image) {
    HANDLE previous = nullptr;
    WithControlState(window, [&](WindowRecord& r) {
        previous = r.control.image;
        r.control.image = reinterpret_cast<HANDLE>(image);
    });
    InvalidateRect(window, nullptr, TRUE);
    return reinterpret_cast<LRESULT>(previous);
}

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case BM_GETCHECK:
        return GetCheck(window);
    case BM_SETCHECK:
        SetCheck(window, static_cast<int>(wParam));
        return 0;
    case BM_GETSTATE: {
        LRESULT state = 0;
        // The check fills the low two bits and 0x4 marks the pushed look, so a checked button held
        // down answers 1 | 4 = 5.
        WithControlState(window, [&](WindowRecord& r) { state = r.control.check | (r.control.pushed ? 0x4 : 0); });
        return state;
    }
    case BM_SETSTATE:
        SetPushed(window, wParam != 0);
        return 0;
    case BM_SETSTYLE:
        // Replaces the low word, which holds the button's own style, and keeps the window flags
        // above it: 0x50010000 with wParam 1 becomes 0x50010001.
        SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>((StyleOf(window) & ~0xFFFFu) | LOWORD(wParam)));
        if (lParam) InvalidateRect(window, nullptr, TRUE);
        return 0;
    case BM_CLICK:
        Click(window);
        return 0;
    case BM_SETIMAGE:
        return SwapImage(window, lParam);
    case BM_GETIMAGE: {
        HANDLE image = nullptr;
        WithControlState(window, [&](WindowRecord& r) { image = r.control.image; });
        return reinterpret_cast<LRESULT>(image);
    }
    case WM_GETDLGCODE:
        return DialogCodeOfButton(window);
    case WM_LBUTTONDOWN:
        SetFocus(window);
        SetPushed(window, true);
        return 0;
    case WM_LBUTTONUP:
    case WM_KEYUP:
        // The pushed look is cleared before Click, so the parent's handler finds the button
        // released. Of the keys, the space bar alone clicks, and it does not touch the pushed
        // look.
        if (message == WM_LBUTTONUP) SetPushed(window, false);
        if (message == WM_LBUTTONUP || wParam == VK_SPACE) Click(window);
        return 0;
    case WM_PAINT:
        PaintButton(window);
        return 0;
    // These change the text, enabled state or focus that the button's painter reads, so each needs
    // a repaint.
    case WM_SETTEXT:
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        return DefaultThenRepaint(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case STM_SETIMAGE:
        return SwapImage(window, lParam);
    case STM_GETIMAGE: {
        HANDLE image = nullptr;
        WithControlState(window, [&](WindowRecord& r) { image = r.control.image; });
        return reinterpret_cast<LRESULT>(image);
    }
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_LBUTTONUP:
        // A static without SS_NOTIFY takes the click and tells nobody.
        if (StyleOf(window) & SS_NOTIFY) Notify(window, STN_CLICKED);
        return 0;
    case WM_PAINT:
        PaintStatic(window);
        return 0;
    case WM_SETTEXT:
    case WM_ENABLE:
        return DefaultThenRepaint(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

constexpr WCHAR kDefaultPasswordChar = 0x25CF;

// The edit control keeps no caret: typing and EM_REPLACESEL append.
void AppendToEdit(HWND window, std::u16string added) {
    const DWORD style = StyleOf(window);
    if (style & ES_READONLY) return;
    // Filtered before the limit is applied, so characters that are dropped use up no room: "1a2"
    // counts as two.
    if (style & ES_NUMBER)
        std::erase_if(added, [](char16_t c) { return c < u'0' || c > u'9'; });
    std::u16string text = qv::ui::WindowText(window);
    UINT limit = 0;
    WithControlState(window, [&](WindowRecord& r) { limit = r.control.textLimit; });
    // The comparison keeps the unsigned subtraction from wrapping when the text is already longer
    // than the limit, as when EM_LIMITTEXT lowered it later.
    const std::size_t room = text.size() >= limit ? 0 : limit - text.size();
    const bool truncated = added.size() > room;
    text += added.substr(0, room);
    // With limit 5, text "abc" and "defg" added, the room is 2: the field becomes "abcde" and the
    // parent gets EN_CHANGE, then EN_MAXTEXT. With no room, EN_MAXTEXT is sent alone.
    if (!added.empty() && room > 0) {
        // Calls the default procedure directly. Sending WM_SETTEXT to the window would pass
        // through EditProc, and the parent would get EN_CHANGE twice.
        DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        InvalidateRect(window, nullptr, TRUE);
        Notify(window, EN_CHANGE);
    }
    if (truncated) Notify(window, EN_MAXTEXT);
}

void EditCharacter(HWND window, WCHAR character) {
    // Backspace takes the last character, as the end is the insertion point. An empty or read-only
    // field stays as it is and sends nothing.
    if (character == 0x08) {
        if (StyleOf(window) & ES_READONLY) return;
        std::u16string text = qv::ui::WindowText(window);
        if (text.empty()) return;
        text.pop_back();
        DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        InvalidateRect(window, nullptr, TRUE);
        Notify(window, EN_CHANGE);
        return;
    }
    const bool multiline = (StyleOf(window) & ES_MULTILINE) != 0;
    // Enter adds a full line break in a multiline field. In a single-line field it falls through
    // to the test below and is dropped with the other control characters.
    if (character == u'\r' && multiline) {
        AppendToEdit(window, u"\r\n");
        return;
    }
    if (character < 0x20) return;
    AppendToEdit(window, std::u16string(1, character));
}

LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        // The style decides the first mask; EM_SETPASSWORDCHAR can replace or remove it later.
        if (StyleOf(window) & ES_PASSWORD)
            WithControlState(window, [](WindowRecord& r) { r.control.passwordChar = kDefaultPasswordChar; });
        return 0;
    case WM_CHAR:
        EditCharacter(window, static_cast<WCHAR>(wParam));
        return 0;
    case WM_SETTEXT: {
        // Text set as a whole does not go through AppendToEdit, so its digit filter and length
        // limit are not applied here. The parent still gets EN_CHANGE.
        const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        Notify(window, EN_CHANGE);
        return result;
    }
    case EM_REPLACESEL:
        if (lParam) AppendToEdit(window, std::u16string(qv::WideView(reinterpret_cast<LPCWSTR>(lParam))));
        return 0;
    case EM_LIMITTEXT:
        WithControlState(window, [&](WindowRecord& r) {
            // A zero asks for the largest limit, not for an empty field.
            r.control.textLimit = wParam ? static_cast<UINT>(wParam) : 0x7FFFFFFE;
        });
        return 0;
    case EM_GETLIMITTEXT: {
        UINT limit = 0;
        WithControlState(window, [&](WindowRecord& r) { limit = r.control.textLimit; });
        return limit;
    }
    case EM_SETPASSWORDCHAR:
        // The character and the ES_PASSWORD style change together, so they keep agreeing. A zero
        // clears both, and the field shows its plain text again.
        WithControlState(window, [&](WindowRecord& r) { r.control.passwordChar = static_cast<WCHAR>(wParam); });
        SetWindowLongPtrW(window, GWL_STYLE,
                          static_cast<LONG_PTR>(wParam ? StyleOf(window) | ES_PASSWORD : StyleOf(window) & ~ES_PASSWORD));
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case EM_GETPASSWORDCHAR: {
        WCHAR character = 0;
        WithControlState(window, [&](WindowRecord& r) { character = r.control.passwordChar; });
        return character;
    }
    case EM_SETREADONLY:
        SetWindowLongPtrW(window, GWL_STYLE,
                          static_cast<LONG_PTR>(wParam ? StyleOf(window) | ES_READONLY : StyleOf(window) & ~ES_READONLY));
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    // There is no selection to set, so the message is accepted without effect. EM_GETSEL matches
    // this with an empty selection at the end: five characters give 0x00050005.
    case EM_SETSEL:
        return 0;
    case EM_GETSEL: {
        const auto length = static_cast<DWORD>(GetWindowTextLengthW(window));
        return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(length), static_cast<WORD>(length)));
    }
    case WM_GETDLGCODE:
        // DLGC_WANTALLKEYS lets a multiline field receive Enter, which the dialog would otherwise
        // use for its default button.
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
               ((StyleOf(window) & ES_MULTILINE) ? DLGC_WANTALLKEYS : 0);
    case WM_LBUTTONDOWN:
        SetFocus(window);
        return 0;
    case WM_PAINT:
        PaintEdit(window);
        return 0;
    case WM_ENABLE:
        return DefaultThenRepaint(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PaintProgress(window);
        return 0;
    }
    // The progress messages have consecutive numbers, so one range test finds them, and inside it
    // the switch's default can only be PBM_GETPOS.
    if (message < PBM_SETRANGE || message > PBM_GETPOS) return DefWindowProcW(window, message, wParam, lParam);
    LRESULT result = 0;
    bool redraw = true;
    auto changed = WithControlState(window, [&](WindowRecord& r) {
        ControlState& s = r.control;
        // std::clamp needs an upper bound no lower than the lower one. For a reversed range of 10
        // to 5 both bounds become 10.
        auto clamp = [&](int position) { return std::clamp(position, s.rangeLow, std::max(s.rangeLow, s.rangeHigh)); };
        switch (message) {
        case PBM_SETRANGE:
        case PBM_SETRANGE32:
            // The old range is packed before the fields are overwritten, with 16 bits for each
            // end.
            result = MAKELONG(static_cast<WORD>(s.rangeLow), static_cast<WORD>(s.rangeHigh));
            // PBM_SETRANGE packs both ends as unsigned words in lParam; PBM_SETRANGE32 passes one
            // full int in each parameter.
            s.rangeLow = message == PBM_SETRANGE ? LOWORD(static_cast<DWORD_PTR>(lParam)) : static_cast<int>(wParam);
            s.rangeHigh = message == PBM_SETRANGE ? HIWORD(static_cast<DWORD_PTR>(lParam)) : static_cast<int>(lParam);
            s.position = clamp(s.position);
            break;
        case PBM_SETPOS:
            result = s.position;
            s.position = clamp(static_cast<int>(wParam));
            break;
        case PBM_DELTAPOS:
            result = s.position;
            // The cast to int lets a negative delta move the bar back, and clamp stops it at
            // either end.
            s.position = clamp(s.position + static_cast<int>(wParam));
            break;
        case PBM_SETSTEP:
            result = s.step;
            s.step = static_cast<int>(wParam);
            redraw = false;
            break;
        case PBM_STEPIT:
            result = s.position;
            // Past the end the bar starts over from the beginning.
            s.position += s.step;
            // For a range of 0 to 100, position 95 and step 10 give 105, which becomes 0 + 5 - 1 =
            // 4. The clamp after it catches steps longer than the range.
            if (s.position > s.rangeHigh) s.position = s.rangeLow + (s.position - s.rangeHigh) - 1;
            s.position = clamp(s.position);
            break;
        case PBM_GETRANGE:
            // The pointer is optional: when given, it receives both ends as two ints. The return
            // value holds one end, chosen by wParam.
            if (lParam) {
                auto* range = reinterpret_cast<int*>(lParam);
                range[0] = s.rangeLow;
                range[1] = s.rangeHigh;
            }
            result = wParam ? s.rangeLow : s.rangeHigh;
            redraw = false;
            break;
        default:  // PBM_GETPOS
            result = s.position;
            redraw = false;
            break;
        }
    });
    // Without a window record nothing was read or changed.
    if (!changed) return 0;
    // No erase is needed, since PaintProgress covers the whole client with edge and trough.
    if (redraw) InvalidateRect(window, nullptr, FALSE);
    return result;
}

void RegisterStandard(const char16_t* name, WNDPROC proc) {
    WNDCLASSEXW cls;
    cls.lpfnWndProc = proc;
    cls.lpszClassName = name;
    RegisterClassExW(&cls);
}

}  // namespace

namespace qv::ui::detail {

void EnsureStandardClasses() {
    // Callers may come repeatedly and from several threads; std::call_once makes the later ones
    // wait until the classes are registered.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterStandard(WC_STATICW, StaticProc);
        RegisterStandard(WC_BUTTONW, ButtonProc);
        RegisterStandard(WC_EDITW, EditProc);
        RegisterStandard(PROGRESS_CLASSW, ProgressProc);
        RegisterStandard(WC_DIALOGW, DialogWindowProc);
    });
}

}  // namespace qv::ui::detail

void InitCommonControls() { EnsureStandardClasses(); }
