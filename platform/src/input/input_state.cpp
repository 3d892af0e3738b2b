/*
 * Owns the shared input state and the calls that read, set and reset it. Key state is kept twice:
 * the model's set follows injected input at once, while a per-thread set follows the messages that
 * thread has taken from its queue. The first use of the model installs the hooks that feed the
 * second set and let keyboard translation read it. Model fields are read and written under the
 * model's lock.
 */
#include <algorithm>

#include "../ui/window_table.h"
#include "input_model.h"
#include "win/clock.h"
#include "win/desktop.h"
#include "win/detail/message_queue.h"

namespace qv::input::detail {

std::set<int>& KeysSeenDown() {
    // One set per thread, touched only by that thread, so it needs no lock.
    thread_local std::set<int> keys;
    return keys;
}

// Buttons are stored under their virtual keys, next to the keyboard's. Being a set, it takes
// repeated key-downs as one, and a single key-up clears them.
void NoteRetrievedInput(const MSG& message) {
    auto& keys = KeysSeenDown();
    switch (message.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: keys.insert(static_cast<int>(message.wParam)); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: keys.erase(static_cast<int>(message.wParam)); break;
    case WM_LBUTTONDOWN: keys.insert(VK_LBUTTON); break;
    case WM_LBUTTONUP: keys.erase(VK_LBUTTON); break;
    case WM_RBUTTONDOWN: keys.insert(VK_RBUTTON); break;
    case WM_RBUTTONUP: keys.erase(VK_RBUTTON); break;
    default: break;
    }
}

InputModel& TheInputModel() {
    static InputModel* model = [] {
        auto* made = new InputModel;
        // Starts at the first use of the layer's input, standing for the log-on.
        made->lastInput = GetTickCount();
        // Keyboard translation and accelerators read the modifiers from here.
        qv::ui::detail::SetModifierKeySource([](int virtualKey) { return (GetKeyState(virtualKey) & 0x8000) != 0; });
        // Without this hook KeysSeenDown would never fill and GetKeyState would report every key
        // as up.
        qv::detail::SetRetrievedMessageHook(NoteRetrievedInput);
        return made;
    }();
    return *model;
}

HWND DesktopFocus() {
    auto lock = qv::ui::detail::LockWindows();
    // The focus handle is looked up again, so a window no longer in the table gives null.
    const auto* record = qv::ui::detail::FindWindowLocked(qv::ui::detail::TableLocked().focus);
    return record ? record->handle : nullptr;
}

}  // namespace qv::input::detail

namespace {

using qv::input::detail::TheInputModel;

// Where the cursor stands until something places it: (960,540) on a 1920 by 1080 screen.
POINT ScreenCentre() {
    const qv::desktop::DesktopSettings desk = qv::desktop::Settings();
    return POINT{desk.screenWidth / 2, desk.screenHeight / 2};
}

}  // namespace

BOOL GetLastInputInfo(PLASTINPUTINFO plii) {
    if (!plii || plii->cbSize != sizeof(LASTINPUTINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& model = TheInputModel();
    std::lock_guard guard(model.lock);
    plii->dwTime = model.lastInput;
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Worked out before the lock is taken, so the desktop settings are not read under it.
    const POINT centre = ScreenCentre();
    auto& model = TheInputModel();
    std::lock_guard guard(model.lock);
    *point = model.cursorPosition.value_or(centre);
    return TRUE;
}

// Only records the position. Mouse messages, leave tracking and cursor choice are MoveMouse's
// work.
BOOL SetCursorPos(int x, int y) {
    const POINT clamped = qv::input::OnScreen(POINT{x, y});
    auto& model = TheInputModel();
    std::lock_guard guard(model.lock);
    model.cursorPosition = clamped;
    return TRUE;
}

namespace qv::input {

POINT OnScreen(POINT screen) {
    const qv::desktop::DesktopSettings desk = qv::desktop::Settings();
    // The last valid pixel is size minus one: on a width of 1920, x = 2000 becomes 1919 and x = -5
    // becomes 0.
    return {std::clamp<LONG>(screen.x, 0, desk.screenWidth - 1), std::clamp<LONG>(screen.y, 0, desk.screenHeight - 1)};
}

void NoteUserInput() {
    const DWORD now = GetTickCount();
    auto& model = TheInputModel();
    std::lock_guard guard(model.lock);
    model.lastInput = now;
}

// Puts the model back to its starting values, with the idle time counted from now. The hooks stay
// installed.
void ResetInputState() {
    const DWORD now = GetTickCount();
    auto& model = TheInputModel();
    std::lock_guard guard(model.lock);
    model.lastInput = now;
    model.cursorPosition.reset();
    model.capture = nullptr;
    model.leaveTracked = nullptr;
    model.cursor = nullptr;
    model.keysDown.clear();
    // Reaches only the calling thread's set; other threads keep theirs.
    detail::KeysSeenDown().clear();
}

}  // namespace qv::input
