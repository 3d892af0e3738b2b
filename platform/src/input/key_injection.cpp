#include <vector>

#include "input_model.h"
#include "win/window.h"

namespace {

using qv::input::detail::TheInputModel;

// The window that takes keys: the focus, else the active window.
HWND KeyTarget() {
    if (HWND focus = qv::input::detail::DesktopFocus()) return focus;
    return GetForegroundWindow();
}

// lParam of a key message: repeat count 1, the scan code standing in for
// the key, bit 30 for a key that was down, bit 31 for a release.
LPARAM KeyData(int virtualKey, bool release) {
    DWORD data = 1 | (static_cast<DWORD>(virtualKey & 0xFF) << 16);
    if (release) data |= 0xC0000000u;
    return static_cast<LPARAM>(data);
}

bool PostKey(int virtualKey, bool release) {
    qv::input::NoteUserInput();
    {
        auto& model = TheInputModel();
        std::lock_guard guard(model.lock);
        if (release)
            model.keysDown.erase(virtualKey);
        else
            model.keysDown.insert(virtualKey);
    }
    HWND target = KeyTarget();
    if (!target) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const bool system = virtualKey == VK_MENU || (GetAsyncKeyState(VK_MENU) & 0x8000);
    UINT message = release ? WM_KEYUP : WM_KEYDOWN;
    if (system) message = release ? WM_SYSKEYUP : WM_SYSKEYDOWN;
    return PostMessageW(target, message, static_cast<WPARAM>(virtualKey), KeyData(virtualKey, release)) != FALSE;
}

// The key that types a character without modifiers or with shift, or -1.
int KeyOf(char16_t c, bool* shift) {
    *shift = false;
    if (c >= u'a' && c <= u'z') return 'A' + (c - u'a');
    if (c >= u'A' && c <= u'Z') {
        *shift = true;
        return c;
    }
    if (c >= u'0' && c <= u'9') return c;
    if (c == u' ') return VK_SPACE;
    if (c == u'\r' || c == u'\n') return VK_RETURN;
    if (c == u'\t') return VK_TAB;
    return -1;
}

}  // namespace

namespace qv::input {

bool PressKey(int virtualKey) { return PostKey(virtualKey, false); }
bool ReleaseKey(int virtualKey) { return PostKey(virtualKey, true); }
bool TypeKey(int virtualKey) { return PressKey(virtualKey) && ReleaseKey(virtualKey); }

bool TypeText(std::u16string_view text) {
    for (char16_t c : text) {
        bool shift = false;
        const int key = KeyOf(c, &shift);
        if (key < 0) {
            // No key of ours makes it: the character arrives alone.
            NoteUserInput();
            HWND target = KeyTarget();
            if (!target || !PostMessageW(target, WM_CHAR, c, 1)) return false;
            continue;
        }
        if (shift && !PressKey(VK_SHIFT)) return false;
        const bool typed = TypeKey(key);
        if (shift && !ReleaseKey(VK_SHIFT)) return false;
        if (!typed) return false;
    }
    return true;
}

void BroadcastPowerEvent(WPARAM event) {
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    for (HWND window : windows) SendNotifyMessageW(window, WM_POWERBROADCAST, event, 0);
}

}  // namespace qv::input
