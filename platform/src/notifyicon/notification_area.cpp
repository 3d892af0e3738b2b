/*
 * Holds the single notification area and the functions that inspect, steer and reset it. The
 * public functions take the area's lock themselves, while those ending in Locked expect it held.
 * The mutex is not recursive, so the public ones must not be called under it. Icon rectangles are
 * computed on demand, not when the icon list changes.
 */
#include "notification_area.h"

#include "win/desktop.h"

namespace qv::shell::detail {

NotificationArea& TheNotificationArea() {
    static NotificationArea area;
    return area;
}

// The pointer leads into the vector, so it holds only under the lock and until an icon is added or
// erased.
NotifyIcon* FindIconLocked(NotificationArea& area, HWND window, UINT id) {
    for (NotifyIcon& icon : area.icons)
        if (icon.window == window && icon.id == id) return &icon;
    return nullptr;
}

void LogCallLocked(NotificationArea& area, NotifyIconCall call) {
    if (area.calls.size() >= kCallLogLimit) area.calls.pop_front();
    area.calls.push_back(std::move(call));
}

void LayOutIconsLocked(NotificationArea& area) {
    const desktop::DesktopSettings desk = desktop::Settings();
    const RECT& box = desk.notificationArea;
    // Each icon takes a small-icon square with a margin of 4 pixels around it.
    const LONG cell = desk.smallIconWidth + 8;
    // Centres the cell vertically: a 16-pixel icon makes a cell of 24, and a box 40 high starting
    // at 0 gives a top of 8.
    const LONG top = box.top + ((box.bottom - box.top) - cell) / 2;
    LONG left = box.left;
    for (NotifyIcon& icon : area.icons) {
        if (icon.state & NIS_HIDDEN) {
            // A hidden icon takes no room, so the next visible one closes the gap.
            icon.rect = RECT{};
            continue;
        }
        icon.rect = RECT{left, top, left + cell, top + cell};
        left += cell;
    }
}

}  // namespace qv::shell::detail

namespace qv::shell {

using detail::TheNotificationArea;

std::vector<NotifyIcon> NotifyIcons() {
    auto& area = TheNotificationArea();
    std::lock_guard guard(area.lock);
    detail::LayOutIconsLocked(area);
    return area.icons;
}

std::vector<NotifyIconCall> NotifyIconCalls() {
    auto& area = TheNotificationArea();
    std::lock_guard guard(area.lock);
    return {area.calls.begin(), area.calls.end()};
}

void ClearNotifyIconCalls() {
    auto& area = TheNotificationArea();
    std::lock_guard guard(area.lock);
    area.calls.clear();
}

void InjectNotifyIconFailures(int count, DWORD error, bool takeEffect) {
    auto& area = TheNotificationArea();
    std::lock_guard guard(area.lock);
    // Replaces failures still pending from an earlier call; a negative count means none.
    area.injected = detail::InjectedFailures{count < 0 ? 0 : count, error, takeEffect};
}

void SetShellRunning(bool running) {
    auto& area = TheNotificationArea();
    std::lock_guard guard(area.lock);
    area.running = running;
    // Stopping loses the icons, and starting again does not bring them back.
    if (!running) area.icons.clear();
}

bool IsShellRunning() {
    auto& area = TheNotificationArea();
    std::lock_guard guard(area.lock);
    return area.running;
}

void ResetNotificationArea() {
    auto& area = TheNotificationArea();
    std::lock_guard guard(area.lock);
    area.running = true;
    area.icons.clear();
    area.calls.clear();
    area.injected = detail::InjectedFailures{};
}

}  // namespace qv::shell
