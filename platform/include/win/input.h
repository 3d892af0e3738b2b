// User input of the headless window system: the cursor position, the time
// of the last input (GetLastInputInfo), and the injection of input by tests
// and the automation channel.
//
// Every function here is thread-safe.
#pragma once

#include <string_view>

#include "win/types.h"

#include "win/gdi_types.h"

struct LASTINPUTINFO {
    UINT cbSize = sizeof(LASTINPUTINFO);
    DWORD dwTime = 0;
};
using PLASTINPUTINFO = LASTINPUTINFO*;

// The tick count (GetTickCount) of the last injected input; the tick count of
// the first use of the layer's input (or of the last reset) when there was
// none. FALSE with
// ERROR_INVALID_PARAMETER for a null record or a cbSize other than
// sizeof(LASTINPUTINFO).
BOOL GetLastInputInfo(PLASTINPUTINFO plii);

// Screen coordinates of the cursor. SetCursorPos clamps the point to the
// screen of the desktop model; a program moving the cursor is no user input,
// so it leaves GetLastInputInfo alone.
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);

// --- Hit testing ----------------------------------------------------------------

constexpr LRESULT HTERROR = -2;
constexpr LRESULT HTTRANSPARENT = -1;

constexpr UINT CWP_ALL = 0x0000;
constexpr UINT CWP_SKIPINVISIBLE = 0x0001;
constexpr UINT CWP_SKIPDISABLED = 0x0002;
constexpr UINT CWP_SKIPTRANSPARENT = 0x0004;

// The deepest visible window at a screen point, front to back: a disabled
// child gives its parent, a window answering WM_NCHITTEST with HTTRANSPARENT
// lets the search go on below it. Null over the bare desktop.
HWND WindowFromPoint(POINT point);
// The child of `parent` (one level only) at a point in parent's client
// coordinates; the parent itself when no child is there, null outside it.
HWND ChildWindowFromPoint(HWND parent, POINT point);
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);

// --- Capture ------------------------------------------------------------------------

constexpr UINT WM_CAPTURECHANGED = 0x0215;

// While a window holds the capture every mouse message goes to it, wherever
// the cursor is. The window losing it gets WM_CAPTURECHANGED.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

// --- Leave tracking -------------------------------------------------------------------

constexpr DWORD TME_HOVER = 0x00000001;
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_NONCLIENT = 0x00000010;
constexpr DWORD TME_QUERY = 0x40000000;
constexpr DWORD TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;

struct TRACKMOUSEEVENT {
    DWORD cbSize = sizeof(TRACKMOUSEEVENT);
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
    DWORD dwHoverTime = 0;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;

// TME_LEAVE: WM_MOUSELEAVE is posted once when the cursor leaves the window
// (at once when it is not over it), then tracking ends. TME_CANCEL ends it;
// TME_QUERY fills the record with what is tracked. Hover tracking is not
// kept. FALSE with ERROR_INVALID_PARAMETER for a bad record,
// ERROR_INVALID_WINDOW_HANDLE for a window that is not there.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);
BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT track);

// --- Cursors ----------------------------------------------------------------------------

inline LPCWSTR const IDC_ARROW = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32512));
inline LPCWSTR const IDC_IBEAM = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32513));
inline LPCWSTR const IDC_WAIT = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32514));
inline LPCWSTR const IDC_CROSS = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32515));
inline LPCWSTR const IDC_SIZEALL = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32646));
inline LPCWSTR const IDC_NO = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32648));
inline LPCWSTR const IDC_HAND = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32649));
inline LPCWSTR const IDC_APPSTARTING = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32650));

// The system cursors (null instance, IDC_* ids). Each id gives the same
// handle every time. Null with ERROR_RESOURCE_NAME_NOT_FOUND otherwise.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// The cursor shown now; SetCursor returns the one it replaced.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// --- Keys -----------------------------------------------------------------------------------

// High bit set while the key is down (injected keys and mouse buttons).
// GetKeyState answers as the calling thread has seen the keys in the input
// it took from its queue, so a key is translated with the modifiers of its
// own moment; GetAsyncKeyState answers for now.
SHORT GetKeyState(int virtualKey);
SHORT GetAsyncKeyState(int virtualKey);

// --- Power ---------------------------------------------------------------------------------

constexpr WPARAM PBT_APMQUERYSUSPEND = 0x0000;
constexpr WPARAM PBT_APMSUSPEND = 0x0004;
constexpr WPARAM PBT_APMRESUMECRITICAL = 0x0006;
constexpr WPARAM PBT_APMRESUMESUSPEND = 0x0007;
constexpr WPARAM PBT_APMPOWERSTATUSCHANGE = 0x000A;
constexpr WPARAM PBT_APMRESUMEAUTOMATIC = 0x0012;
constexpr WPARAM PBT_POWERSETTINGCHANGE = 0x8013;

constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;

namespace qv::input {

// Injected input, as the user's hands would make it. Mouse messages go to
// the window holding the capture, else to the window under the point (with
// WM_NCHITTEST, WM_SETCURSOR and leave tracking on the way); they are posted,
// so the window's thread sees them in its loop. Keys go to the window with
// the keyboard focus, else to the foreground window. Every injection counts
// for GetLastInputInfo. False (last error set) when a message could not be
// posted; input over the bare desktop goes nowhere and is no failure.
enum class MouseButton { Left, Right };
// Where the cursor stops for `screen`: on the screen, at its nearest point.
POINT OnScreen(POINT screen);
bool MoveMouse(POINT screen);
bool PressButton(MouseButton button, POINT screen);
bool ReleaseButton(MouseButton button, POINT screen);
// Whether `button` is down now, by whatever put it down.
bool IsButtonDown(MouseButton button);
bool Click(POINT screen, MouseButton button = MouseButton::Left);
bool DoubleClick(POINT screen);
bool PressKey(int virtualKey);
bool ReleaseKey(int virtualKey);
bool TypeKey(int virtualKey);
// Letters, digits, space, tab and new line go as keys (shift for capitals);
// other characters arrive as WM_CHAR alone.
bool TypeText(std::u16string_view text);

// WM_POWERBROADCAST with `event` (PBT_*) to every top-level window: sent to
// the caller's own windows, posted to other threads' windows, so a thread
// that does not read its queue cannot stall it.
void BroadcastPowerEvent(WPARAM event);

// Records input now (GetTickCount) for GetLastInputInfo.
void NoteUserInput();

// Input "now", the cursor at the screen's centre, no capture, no tracking,
// no key down, for tests.
void ResetInputState();

}  // namespace qv::input
