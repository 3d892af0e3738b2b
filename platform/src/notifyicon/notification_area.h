// The state behind the notification area's functions.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "win/shellapi.h"

namespace qv::shell::detail {

struct InjectedFailures {
    int remaining = 0;
    DWORD error = ERROR_TIMEOUT;
    bool takeEffect = false;
};

struct NotificationArea {
    std::mutex lock;
    bool running = true;
    std::vector<NotifyIcon> icons;
    // The newest calls; a program that animates its icon for days must not
    // grow the log without end.
    std::deque<NotifyIconCall> calls;
    InjectedFailures injected;
};

inline constexpr std::size_t kCallLogLimit = 10000;

NotificationArea& TheNotificationArea();

// With the lock held. Appends to the log, dropping the oldest call past the
// limit.
void LogCallLocked(NotificationArea& area, NotifyIconCall call);

// With the lock held. The icon of (window, id), or null.
NotifyIcon* FindIconLocked(NotificationArea& area, HWND window, UINT id);

// With the lock held. Places every icon in the notification rectangle of the
// desktop model, in the order of addition from its left edge.
void LayOutIconsLocked(NotificationArea& area);

}  // namespace qv::shell::detail
