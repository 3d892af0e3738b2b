// Thread message queues, the thread part of the window system's queues.
// Every thread has one queue: threads made by CreateThread from creation,
// other threads (main thread, std::thread) from their first call into the
// layer or the first message posted to them, so a post to a running thread
// is never lost even before its loop starts. The window system (later)
// extends the same queue with window messages, WM_PAINT and SendMessageW;
// see win/detail/message_queue.h for the retrieval order and its hooks.
//
// Thread-safety: PostThreadMessageW is callable from any thread. The other
// functions act on the calling thread's own queue and timers; SetTimer and
// KillTimer refuse another thread's timers and record the refusal.
#pragma once

#include <vector>

#include "win/types.h"

#include "win/gdi_types.h"

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt{};
};
using LPMSG = MSG*;

using TIMERPROC = void(CALLBACK*)(HWND window, UINT message, UINT_PTR timerId, DWORD tickCount);

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

constexpr DWORD QS_KEY = 0x0001;
constexpr DWORD QS_MOUSEMOVE = 0x0002;
constexpr DWORD QS_MOUSEBUTTON = 0x0004;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_PAINT = 0x0020;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_HOTKEY = 0x0080;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
constexpr DWORD QS_RAWINPUT = 0x0400;
constexpr DWORD QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
constexpr DWORD QS_INPUT = QS_MOUSE | QS_KEY | QS_RAWINPUT;
constexpr DWORD QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
constexpr DWORD QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE;

constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// Fails with ERROR_INVALID_THREAD_ID for a thread that ended or never
// existed, ERROR_NOT_ENOUGH_QUOTA when 10000 posted messages wait.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// Window filter of GetMessageW/PeekMessageW: null takes every message of the
// thread, (HWND)-1 only thread messages (hwnd null); a window handle needs the
// window system (ERROR_INVALID_WINDOW_HANDLE until then). A range of 0..0
// takes every message; WM_QUIT passes any range.

// Blocks until a message arrives; 0 for WM_QUIT, -1 on error, else nonzero.
BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Marks the queue to return WM_QUIT (wParam exitCode) once no posted message
// is left.
void PostQuitMessage(int exitCode);
// Returns when the queue holds input (at once if it already does).
BOOL WaitMessage();
// Waits like WaitForMultipleObjects (at most 63 handles) and also returns
// WAIT_OBJECT_0 + count when the queue holds input of the QS_* kinds in
// wakeMask. Input already waiting counts, not only new input.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);
// Thread messages: WM_TIMER with a TIMERPROC in lParam calls it when the
// calling thread owns that timer; everything else returns 0.
LRESULT DispatchMessageW(const MSG* message);

// Window timers belong to the window's owner thread and are known by (window,
// id): SetTimer replaces the window's timer `id` or makes it, and returns id
// (1 for id 0); a call from another thread fails with ERROR_ACCESS_DENIED and
// is recorded; DestroyWindow kills them.
// Thread timers (window null). SetTimer(NULL, id, ...) replaces the calling
// thread's timer `id` when it has one, else makes a new timer with a fresh
// id; the period is clamped to USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM and
// runs on the clock seam. WM_TIMER (wParam id, lParam proc) is made only when
// no posted message waits, at most one per timer, and the next period starts
// when it is taken. A call on another thread's timer fails and is recorded.
UINT_PTR SetTimer(HWND window, UINT_PTR timerId, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR timerId);

namespace qv::messages {

// A SetTimer or KillTimer refused because the timer belongs to another thread.
struct RefusedTimerCall {
    enum class Kind { SetTimer, KillTimer };
    Kind kind = Kind::SetTimer;
    DWORD callingThread = 0;
    DWORD ownerThread = 0;
    UINT_PTR timerId = 0;
    // Null for a thread timer.
    HWND window = nullptr;
};

// Thread-safe. Every refusal since the start of the process (or the last
// clear), so tests can assert that none happened.
std::vector<RefusedTimerCall> RefusedTimerCalls();
void ClearRefusedTimerCalls();

}  // namespace qv::messages
