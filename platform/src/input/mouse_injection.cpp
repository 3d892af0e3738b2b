/*
 * Plays mouse input into the windows. Each action updates the shared input model first, then picks
 * a target, the capture window or else the one found by hit testing, and posts it a client or
 * non-client message. Moves also end leave tracking and let the window choose its cursor. Presses
 * and releases first move the mouse if the point differs from the cursor's position, and an action
 * over no window counts as success.
 */
#include "input_model.h"
#include "win/window.h"

namespace {

using qv::input::MouseButton;

constexpr UINT kNcRightButtonDown = 0x00A4;
constexpr UINT kNcRightButtonUp = 0x00A5;
using qv::input::detail::TheInputModel;

struct ButtonMessages {
    UINT down;
    UINT up;
    UINT doubleClick;
    UINT ncDown;
    UINT ncUp;
    int virtualKey;
};

ButtonMessages MessagesOf(MouseButton button) {
    if (button == MouseButton::Right)
        return {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, kNcRightButtonDown, kNcRightButtonUp, VK_RBUTTON};
    // Any button other than Right is treated as the left one.
    return {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, VK_LBUTTON};
}

// Keeps the low 16 bits of each coordinate, so a negative one survives for a receiver that reads
// it as signed: -3 travels as 0xFFFD. Client coordinates go negative when a capture window gets
// events left of or above it.
LPARAM PackPoint(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

// Reads the injected state, not what a thread has seen, so the flags match the moment of posting.
WPARAM ButtonState() {
    WPARAM state = 0;
    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) state |= MK_LBUTTON;
    if (GetAsyncKeyState(VK_RBUTTON) & 0x8000) state |= MK_RBUTTON;
    if (GetAsyncKeyState(VK_SHIFT) & 0x8000) state |= MK_SHIFT;
    if (GetAsyncKeyState(VK_CONTROL) & 0x8000) state |= MK_CONTROL;
    return state;
}

// Where a mouse message at `screen` goes and as what part of the window.
struct Target {
    HWND window = nullptr;
    LRESULT hit = HTNOWHERE;
};

Target TargetAt(POINT screen) {
    // Capture skips hit testing: the window gets client messages wherever the cursor is, and no
    // WM_NCHITTEST is sent.
    if (HWND capture = GetCapture()) return {capture, HTCLIENT};
    LRESULT hit = HTNOWHERE;
    HWND window = qv::input::detail::HitTestAt(screen, &hit);
    return {window, hit};
}

// Posts a client or non-client mouse message for the target.
bool PostMouse(const Target& target, UINT clientMessage, UINT nonClientMessage, POINT screen) {
    if (target.hit == HTCLIENT) {
        POINT client = screen;
        ScreenToClient(target.window, &client);
        return PostMessageW(target.window, clientMessage, ButtonState(), PackPoint(client)) != FALSE;
    }
    // A zero message means the event has no non-client form; nothing is posted and that is no
    // failure.
    if (!nonClientMessage) return true;
    // Non-client messages carry the hit code and screen coordinates, where client ones carry
    // button flags and client coordinates.
    return PostMessageW(target.window, nonClientMessage, static_cast<WPARAM>(target.hit), PackPoint(screen)) != FALSE;
}

// Ends leave tracking, posting WM_MOUSELEAVE, when the cursor is no longer
// over the tracked window.
void CheckLeave(HWND now) {
    HWND tracked = nullptr;
    {
        auto& model = TheInputModel();
        std::lock_guard guard(model.lock);
        if (!model.leaveTracked || model.leaveTracked == now) return;
        tracked = model.leaveTracked;
        // Tracking is good for one leave: it is cleared before the message goes out, and the
        // window must call TrackMouseEvent again for another.
        model.leaveTracked = nullptr;
    }
    PostMessageW(tracked, WM_MOUSELEAVE, 0, 0);
}

void SetCursorFor(const Target& target, UINT mouseMessage) {
    // Without capture the window under the cursor may choose the cursor;
    // when it does not, the arrow shows.
    if (GetCapture()) return;
    // Sent rather than posted, because the answer decides whether the arrow is set. The hit code
    // is in the low word and the mouse message in the high word.
    const LRESULT handled = SendMessageW(target.window, WM_SETCURSOR, reinterpret_cast<WPARAM>(target.window),
                                         MAKELPARAM(static_cast<WORD>(target.hit), static_cast<WORD>(mouseMessage)));
    if (!handled) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

void SetButton(int virtualKey, bool down) {
    auto& model = TheInputModel();
    std::lock_guard guard(model.lock);
    if (down)
        model.keysDown.insert(virtualKey);
    else
        model.keysDown.erase(virtualKey);
}

}  // namespace

namespace qv::input {

bool MoveMouse(POINT screen) {
    SetCursorPos(screen.x, screen.y);
    GetCursorPos(&screen);  // clamped to the screen
    NoteUserInput();
    const Target target = TargetAt(screen);
    // Comes before the test for no window, so leaving for the bare desktop is reported too.
    CheckLeave(target.window);
    if (!target.window) return true;
    SetCursorFor(target, WM_MOUSEMOVE);
    return PostMouse(target, WM_MOUSEMOVE, WM_NCMOUSEMOVE, screen);
}

// A button pressed where the cursor already is makes no move.
bool MoveIfElsewhere(POINT screen) {
    POINT now{};
    GetCursorPos(&now);
    // The point is compared unclamped, so one off the screen never matches and always causes a
    // move.
    if (now.x == screen.x && now.y == screen.y) return true;
    return MoveMouse(screen);
}

bool PressButton(MouseButton button, POINT screen) {
    if (!MoveIfElsewhere(screen)) return false;
    NoteUserInput();
    // Takes the clamped position, since the requested point may lie off the screen.
    GetCursorPos(&screen);
    const ButtonMessages m = MessagesOf(button);
    // Set before posting, so the button-down message carries its own flag, such as MK_LBUTTON.
    SetButton(m.virtualKey, true);
    const Target target = TargetAt(screen);
    if (!target.window) return true;
    SetCursorFor(target, m.down);
    return PostMouse(target, m.down, m.ncDown, screen);
}

bool ReleaseButton(MouseButton button, POINT screen) {
    if (!MoveIfElsewhere(screen)) return false;
    NoteUserInput();
    GetCursorPos(&screen);
    const ButtonMessages m = MessagesOf(button);
    // Cleared before posting, so the button-up message no longer carries its own flag.
    SetButton(m.virtualKey, false);
    // Looked up afresh, so a window that has taken the capture since the press gets the release,
    // even with the cursor outside it.
    const Target target = TargetAt(screen);
    if (!target.window) return true;
    return PostMouse(target, m.up, m.ncUp, screen);
}

bool IsButtonDown(MouseButton button) { return (GetAsyncKeyState(MessagesOf(button).virtualKey) & 0x8000) != 0; }

bool Click(POINT screen, MouseButton button) {
    return PressButton(button, screen) && ReleaseButton(button, screen);
}

// Produces down, up, double-click, up: the double-click message stands in for the second press.
bool DoubleClick(POINT screen) {
    if (!Click(screen, MouseButton::Left)) return false;
    GetCursorPos(&screen);
    const ButtonMessages m = MessagesOf(MouseButton::Left);
    SetButton(m.virtualKey, true);
    const Target target = TargetAt(screen);
    // Over a non-client area the second press posts nothing, as 0 is passed for its message.
    bool posted = !target.window || PostMouse(target, m.doubleClick, 0, screen);
    // The release runs first, so the button does not stay down in the model when the double-click
    // could not be posted.
    return ReleaseButton(MouseButton::Left, screen) && posted;
}

}  // namespace qv::input
