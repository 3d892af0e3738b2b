/*
 * Wraps PostMessageW, so neither function waits for a receiving window procedure; the broadcast
 * makes sure the taskbar host is up before posting.
 */
#include "shell_windows.h"

#include "taskbar_host.h"
#include "win/window.h"

namespace qv::shell::detail {

bool PostToIconWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(window, message, wParam, lParam) != FALSE;
}

bool BroadcastTaskbarCreated() {
    EnsureTaskbar();
    const UINT taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    return PostMessageW(HWND_BROADCAST, taskbarCreated, 0, 0) != FALSE;
}

}  // namespace qv::shell::detail
