// The notification area of the taskbar, kept as a model: the icons that
// programs added, a log of every Shell_NotifyIconW call, failures injected
// for the next calls, clicks on an icon (the icon's callback message posted
// to its window) and a restart of the shell, which loses every icon and tells
// every top-level window with the registered message "TaskbarCreated".
//
// The taskbar itself is a top-level window of class "Shell_TrayWnd" with a
// child of class "TrayNotifyWnd", at the rectangles of the desktop model
// (win/desktop.h). A thread of the shell's own owns them; the first
// Shell_NotifyIconW call, StartShell or RestartShell makes them, and they
// live until the process exits.
//
// Every function here is thread-safe.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

#include "win/gdi_types.h"

constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;
constexpr DWORD NIM_SETFOCUS = 0x00000003;
constexpr DWORD NIM_SETVERSION = 0x00000004;

constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;
constexpr UINT NIF_STATE = 0x00000008;
constexpr UINT NIF_INFO = 0x00000010;
constexpr UINT NIF_GUID = 0x00000020;
constexpr UINT NIF_REALTIME = 0x00000040;
constexpr UINT NIF_SHOWTIP = 0x00000080;

constexpr DWORD NIS_HIDDEN = 0x00000001;
constexpr DWORD NIS_SHAREDICON = 0x00000002;

constexpr DWORD NIIF_NONE = 0x00000000;
constexpr DWORD NIIF_INFO = 0x00000001;
constexpr DWORD NIIF_WARNING = 0x00000002;
constexpr DWORD NIIF_ERROR = 0x00000003;
constexpr DWORD NIIF_USER = 0x00000004;
constexpr DWORD NIIF_NOSOUND = 0x00000010;
constexpr DWORD NIIF_LARGE_ICON = 0x00000020;

// Versions of NIM_SETVERSION. From version 4 the callback message carries
// the mouse message and the icon id in lParam (low and high word) and the
// point in wParam; before it, wParam is the icon id and lParam the message.
constexpr UINT NOTIFYICON_VERSION = 3;
constexpr UINT NOTIFYICON_VERSION_4 = 4;

struct NOTIFYICONDATAW {
    DWORD cbSize = sizeof(NOTIFYICONDATAW);
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon = nullptr;
    WCHAR szTip[128] = {};
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    WCHAR szInfo[256] = {};
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64] = {};
    DWORD dwInfoFlags = 0;
    GUID guidItem{};
    HICON hBalloonIcon = nullptr;

    NOTIFYICONDATAW() : uTimeout(0) {}
};
using PNOTIFYICONDATAW = NOTIFYICONDATAW*;

// Sizes of the older layouts that callers still pass in cbSize. The call
// reads nothing past cbSize: the first layout knows a 64-unit tip only, the
// second ends after dwInfoFlags, the third after guidItem.
constexpr DWORD NOTIFYICONDATAW_V1_SIZE = offsetof(NOTIFYICONDATAW, szTip) + 64 * sizeof(WCHAR);
constexpr DWORD NOTIFYICONDATAW_V2_SIZE = offsetof(NOTIFYICONDATAW, guidItem);
constexpr DWORD NOTIFYICONDATAW_V3_SIZE = offsetof(NOTIFYICONDATAW, hBalloonIcon);
static_assert(NOTIFYICONDATAW_V2_SIZE == 952, "the second layout keeps its 64-bit size");

// TRUE when the shell took the call. A refusal of the shell itself (an icon
// added twice, or modified or deleted without being there) gives FALSE with
// the last error left at ERROR_SUCCESS, as the shell's answer carries no
// code; a shell that is not running gives ERROR_FILE_NOT_FOUND; injected
// failures give the code they were made with (ERROR_TIMEOUT for a shell that
// did not answer in time). A null pointer, a cbSize below the first layout or
// an unknown message gives ERROR_INVALID_PARAMETER.
BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData);

namespace qv::shell {

// One icon as the notification area shows it.
struct NotifyIcon {
    HWND window = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;  // 0: the icon reports no mouse messages
    HICON icon = nullptr;
    std::u16string tip;
    DWORD state = 0;  // NIS_* bits
    std::u16string info;  // the balloon text; empty when no balloon shows
    std::u16string infoTitle;
    DWORD infoFlags = 0;
    UINT timeout = 0;
    UINT version = 0;
    // Screen rectangle of the icon inside the notification area.
    RECT rect{};
};

// One Shell_NotifyIconW call as it arrived and how it ended.
struct NotifyIconCall {
    DWORD message = 0;
    DWORD size = 0;  // cbSize
    HWND window = nullptr;
    UINT id = 0;
    UINT flags = 0;
    UINT callbackMessage = 0;
    HICON icon = nullptr;
    std::u16string tip;
    std::u16string info;
    std::u16string infoTitle;
    DWORD infoFlags = 0;
    BOOL result = FALSE;
    DWORD error = ERROR_SUCCESS;  // last error the call left
    bool injected = false;  // failed by an injected failure
};

// The icons in the order they were added.
std::vector<NotifyIcon> NotifyIcons();
// The calls since the start of the process or the last ClearNotifyIconCalls.
std::vector<NotifyIconCall> NotifyIconCalls();
void ClearNotifyIconCalls();

// Makes the next `count` calls fail with `error`. With `takeEffect` the call
// still changes the model, as a shell does that answers too late.
void InjectNotifyIconFailures(int count, DWORD error = ERROR_TIMEOUT, bool takeEffect = false);

// A shell that is not running refuses every call with ERROR_FILE_NOT_FOUND.
void SetShellRunning(bool running);
bool IsShellRunning();

// Makes the taskbar windows when they are not there yet.
void StartShell();

// Drops every icon, then posts the registered message "TaskbarCreated" to
// every top-level window, as a shell that starts again does. The icons and
// the failure injection are reset and the shell runs; the call log is kept.
// False when the broadcast could not be posted.
bool RestartShell();

// Clicks on an icon: the cursor moves to the icon's centre and the mouse
// messages of the gesture are posted to the icon's window with its callback
// message. False (last error ERROR_FILE_NOT_FOUND) when there is no such icon,
// ERROR_INVALID_PARAMETER when it has no callback message.
enum class IconGesture { LeftClick, RightClick, LeftDoubleClick, MouseMove };
bool ClickNotifyIcon(HWND window, UINT id, IconGesture gesture);

// Back to an empty, running notification area with no injection and an empty
// log, for tests.
void ResetNotificationArea();

}  // namespace qv::shell
