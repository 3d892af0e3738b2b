/*
 * Plays a user's mouse gestures on a notification icon, and starts or restarts the shell. A click
 * finds the icon under the area's lock and copies it, then moves the cursor to its centre and
 * posts the gesture's messages in the form the icon's version asks for.
 */
#include "notification_area.h"
#include "shell_windows.h"
#include "taskbar_host.h"
#include "win/input.h"

namespace {

// The mouse messages of each gesture, in the order the shell reports them.
std::vector<UINT> MessagesOf(qv::shell::IconGesture gesture) {
    using qv::shell::IconGesture;
    namespace m = qv::shell::detail::mouse;
    switch (gesture) {
        case IconGesture::LeftClick: return {m::kLeftDown, m::kLeftUp};
        case IconGesture::RightClick: return {m::kRightDown, m::kRightUp};
        case IconGesture::LeftDoubleClick: return {m::kLeftDown, m::kLeftUp, m::kLeftDoubleClick, m::kLeftUp};
        case IconGesture::MouseMove: return {m::kMove};
    }
    return {};
}

}  // namespace

namespace qv::shell {

bool ClickNotifyIcon(HWND window, UINT id, IconGesture gesture) {
    NotifyIcon icon;
    {
        auto& area = detail::TheNotificationArea();
        std::lock_guard guard(area.lock);
        // The rectangles are filled in only by this call, and the centre computed below depends on
        // them.
        detail::LayOutIconsLocked(area);
        const NotifyIcon* found = detail::FindIconLocked(area, window, id);
        if (!found || (found->state & NIS_HIDDEN)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        // The copy outlives the lock; a pointer into the icon list could dangle once another
        // thread adds or removes icons.
        icon = *found;
    }
    if (icon.callbackMessage == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const POINT centre{(icon.rect.left + icon.rect.right) / 2, (icon.rect.top + icon.rect.bottom) / 2};
    SetCursorPos(centre.x, centre.y);
    qv::input::NoteUserInput();
    for (UINT message : MessagesOf(gesture)) {
        WPARAM wParam = icon.id;
        LPARAM lParam = static_cast<LPARAM>(message);
        if (icon.version >= NOTIFYICON_VERSION_4) {
            // Version 4: the point in wParam, message and icon id in lParam.
            wParam = MAKELONG(static_cast<WORD>(centre.x), static_cast<WORD>(centre.y));
            // With kLeftDown (0x0201) and icon id 5, lParam is 0x00050201.
            lParam = static_cast<LPARAM>(MAKELONG(static_cast<WORD>(message), static_cast<WORD>(icon.id)));
        }
        if (!detail::PostToIconWindow(icon.window, icon.callbackMessage, wParam, lParam)) return false;
    }
    return true;
}

void StartShell() { detail::EnsureTaskbar(); }

// Drops the icons and pending injected failures but keeps the call log. The broadcast goes out
// after the lock is released and is the usual cue for programs to add their icons again.
bool RestartShell() {
    {
        auto& area = detail::TheNotificationArea();
        std::lock_guard guard(area.lock);
        area.icons.clear();
        area.injected = detail::InjectedFailures{};
        area.running = true;
    }
    return detail::BroadcastTaskbarCreated();
}

}  // namespace qv::shell
