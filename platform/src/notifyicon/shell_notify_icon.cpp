/*
 * Answers Shell_NotifyIconW from the in-memory notification area. The caller's data is read into a
 * full structure and described for the log; then, under the area's lock, the call is refused,
 * failed on purpose or applied to the icon list. The log entry is added under that same lock
 * whatever the outcome, so the log keeps the order in which calls took effect.
 */
#include <algorithm>

#include "notification_area.h"
#include "notify_icon_data.h"
#include "taskbar_host.h"

namespace {

using qv::shell::NotifyIcon;
using qv::shell::NotifyIconCall;
using qv::shell::detail::NotificationArea;
using qv::shell::detail::TextOfBuffer;

// The structure is a copy that still carries the caller's cbSize, which tells the first layout's
// 64-unit tip from the longer later one.
std::size_t TipCapacity(const NOTIFYICONDATAW& data) {
    return data.cbSize < NOTIFYICONDATAW_V2_SIZE ? 64 : std::size(data.szTip);
}

// Fields whose flag is not set keep their value, so a modify call can change the tip alone.
void ApplyFields(NotifyIcon& icon, const NOTIFYICONDATAW& data) {
    if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
    if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
    if (data.uFlags & NIF_TIP) icon.tip = TextOfBuffer(data.szTip, TipCapacity(data));
    // Only the bits in the mask change: state 3 with mask 1 and dwState 0 becomes 2.
    if (data.uFlags & NIF_STATE)
        icon.state = (icon.state & ~data.dwStateMask) | (data.dwState & data.dwStateMask);
    if (data.uFlags & NIF_INFO) {
        icon.info = TextOfBuffer(data.szInfo, std::size(data.szInfo));
        icon.infoTitle = TextOfBuffer(data.szInfoTitle, std::size(data.szInfoTitle));
        icon.infoFlags = data.dwInfoFlags;
        icon.timeout = data.uTimeout;
    }
}

// The shell's own answer to a call it received.
bool ApplyLocked(NotificationArea& area, DWORD message, const NOTIFYICONDATAW& data) {
    NotifyIcon* icon = FindIconLocked(area, data.hWnd, data.uID);
    switch (message) {
        case NIM_ADD: {
            // A window may have several icons, but not two with the same id.
            if (icon) return false;
            NotifyIcon added;
            added.window = data.hWnd;
            added.id = data.uID;
            ApplyFields(added, data);
            area.icons.push_back(std::move(added));
            return true;
        }
        case NIM_MODIFY:
            if (!icon) return false;
            ApplyFields(*icon, data);
            return true;
        case NIM_DELETE:
            if (!icon) return false;
            // The pointer difference gives the index to erase, valid because the vector has not
            // changed since the lookup.
            area.icons.erase(area.icons.begin() + (icon - area.icons.data()));
            return true;
        case NIM_SETFOCUS:
            return icon != nullptr;
        case NIM_SETVERSION:
            // Any other version is refused and the icon keeps the one it had.
            if (!icon || (data.uVersion != 0 && data.uVersion != NOTIFYICON_VERSION &&
                          data.uVersion != NOTIFYICON_VERSION_4))
                return false;
            icon->version = data.uVersion;
            return true;
        default:
            return false;
    }
}

NotifyIconCall DescribeCall(DWORD message, const NOTIFYICONDATAW& data) {
    NotifyIconCall call;
    call.message = message;
    call.size = data.cbSize;
    call.window = data.hWnd;
    call.id = data.uID;
    call.flags = data.uFlags;
    call.callbackMessage = data.uCallbackMessage;
    call.icon = data.hIcon;
    // Texts are recorded only when their flag says the caller supplied them.
    if (data.uFlags & NIF_TIP) call.tip = TextOfBuffer(data.szTip, TipCapacity(data));
    if (data.uFlags & NIF_INFO) {
        call.info = TextOfBuffer(data.szInfo, std::size(data.szInfo));
        call.infoTitle = TextOfBuffer(data.szInfoTitle, std::size(data.szInfoTitle));
        call.infoFlags = data.dwInfoFlags;
    }
    return call;
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
    qv::shell::detail::EnsureTaskbar();
    std::optional<NOTIFYICONDATAW> data;
    if (lpData) data = qv::shell::detail::ReadNotifyIconData(*lpData);

    NotifyIconCall call;
    if (data) call = DescribeCall(dwMessage, *data);
    // Set apart from DescribeCall so that a call with null or undersized data still logs what was
    // asked.
    call.message = dwMessage;
    if (lpData) call.size = lpData->cbSize;

    auto& area = qv::shell::detail::TheNotificationArea();
    {
        std::lock_guard guard(area.lock);
        // The order of these cases matters: a malformed call does not use up an injected failure,
        // and an injected failure wins over a stopped shell.
        if (!data || dwMessage > NIM_SETVERSION) {
            call.error = ERROR_INVALID_PARAMETER;
        } else if (area.injected.remaining > 0) {
            --area.injected.remaining;
            call.injected = true;
            call.error = area.injected.error;
            // ApplyLocked's answer is dropped, so the icon may change although the call is logged
            // with the injected error.
            if (area.injected.takeEffect && area.running) ApplyLocked(area, dwMessage, *data);
        } else if (!area.running) {
            call.error = ERROR_FILE_NOT_FOUND;
        } else {
            call.result = ApplyLocked(area, dwMessage, *data) ? TRUE : FALSE;
            call.error = ERROR_SUCCESS;
        }
        qv::shell::detail::LogCallLocked(area, call);
    }
    // The shell's answer carries no code: a refusal leaves ERROR_SUCCESS.
    if (!call.result) SetLastError(call.error);
    return call.result;
}
