/*
 * Connects popup menus to the window system: it messages the owner window, and creates, shows and
 * destroys the popup's window and lends out its DC. The window class is registered on first use,
 * and a null window passes through the later calls without effect.
 */
#include "menu_windows.h"

#include <mutex>

#include "win/gdi.h"
#include "win/window.h"

namespace qv::menus::detail {
namespace {

// The class name the system gives its popup menu windows.
constexpr const char16_t* kPopupClass = u"#32768";

LRESULT CALLBACK PopupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Its drawing covers the whole surface: an erase would wipe the items.
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT) {
        // The popup draws as its items change, not on WM_PAINT.
        PAINTSTRUCT paint;
        // The begin and end pair marks the window as painted; without it WM_PAINT would keep
        // coming back.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterPopupClass() {
    static std::once_flag once;
    static bool registered = false;
    // Runs once per process and its result is kept, so a failed registration is not tried again.
    std::call_once(once, [] {
        WNDCLASSEXW info;
        info.lpfnWndProc = PopupProc;
        info.hbrBackground = GetSysColorBrush(COLOR_MENU);
        info.lpszClassName = kPopupClass;
        // A class that already exists under this name counts as success.
        registered = RegisterClassExW(&info) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    });
    return registered;
}

}  // namespace

bool IsOwnerWindow(HWND window) { return IsWindow(window) != FALSE; }

// Waits for the owner's answer, whereas PostToOwner returns once the message is queued.
LRESULT SendToOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(window, message, wParam, lParam);
}

bool PostToOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(window, message, wParam, lParam) != FALSE;
}

HWND CreatePopupWindow(const RECT& rect) {
    if (!RegisterPopupClass()) return nullptr;
    HWND popup = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kPopupClass, u"", WS_POPUP,
                                 rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                 nullptr, nullptr, nullptr);
    // Shown without activation, so the owner keeps the keyboard focus.
    if (popup) ShowWindow(popup, SW_SHOWNOACTIVATE);
    return popup;
}

void DestroyPopupWindow(HWND popup) {
    if (popup) DestroyWindow(popup);
}

// GetDC on a null window gives the DC of the whole screen, so the check keeps a popup without a
// window from drawing there.
HDC AcquirePopupDC(HWND popup) { return popup ? GetDC(popup) : nullptr; }

// Pass the same popup the DC was acquired from; a null DC is ignored.
void ReleasePopupDC(HWND popup, HDC dc) {
    if (dc) ReleaseDC(popup, dc);
}

}  // namespace qv::menus::detail
