// The thread message queue inside the layer. One queue per thread record
// (win/detail/thread_record.h), guarded by KernelLock.
//
// Retrieval order of GetMessageW and PeekMessageW (TakeMessageLocked):
//   1. posted messages, first in first out, that match the filter;
//   2. WM_QUIT from PostQuitMessage, when no posted message matches;
//   3. WM_TIMER of a due timer, when no posted message matches.
// The window system extends this same queue: window messages travel in
// `posted` with their HWND set (it posts them with PostToThreadLocked for the
// window's owner thread); messages sent from other threads are delivered
// before step 1 and WM_PAINT is made between steps 2 and 3, both by the
// window system's own hooks added to WindowSystemHooks when it comes.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "win/detail/clock_wait.h"
#include "win/message.h"

namespace qv::detail {

struct ThreadRecord;

struct ThreadTimer {
    HWND window = nullptr;
    UINT_PTR id = 0;
    DWORD intervalMs = 0;
    TIMERPROC proc = nullptr;
    clock::detail::Deadline due;
};

struct MessageQueue {
    std::deque<MSG> posted;
    bool quitPending = false;
    int quitCode = 0;
    std::vector<ThreadTimer> timers;
    // QS_* bits the owner waits for while blocked (0 when not waiting).
    DWORD waitMask = 0;
};

// Windows limit on posted messages per queue; past it posts fail with
// ERROR_NOT_ENOUGH_QUOTA.
inline constexpr std::size_t kPostedMessageLimit = 10000;

// With KernelLock held. Appends a message and wakes the owner when it waits
// for posted input. False (last error set) when the queue is full.
bool PostToThreadLocked(ThreadRecord& thread, const MSG& message);

// With KernelLock held. True when the queue has input of the QS_* kinds in
// `mask`: a posted message or a pending quit (QS_POSTMESSAGE), a due timer
// (QS_TIMER).
bool HasInputLocked(ThreadRecord& thread, DWORD mask);

// With KernelLock held. When the thread waits for timers: the earliest due
// timer.
std::optional<clock::detail::Deadline> NextTimerLocked(ThreadRecord& thread);

// With KernelLock held. Empties the queue and kills the timers of a thread
// that ends.
void ClearQueueLocked(ThreadRecord& thread);

// Where the window system plugs in. Set once, before any window exists;
// without it every window handle is invalid.
class WindowSystemHooks {
public:
    virtual ~WindowSystemHooks() = default;
    // True when `window` is a window the calling thread may read messages for.
    virtual bool IsWindowOfCurrentThread(HWND window) = 0;
    // With KernelLock held, must not block: true when a posted message for
    // `messageWindow` passes the filter `filter` (the window or a child).
    virtual bool MatchesWindowFilter(HWND filter, HWND messageWindow) = 0;
    // Calls the window procedure of message.hwnd; without KernelLock.
    virtual LRESULT DispatchToWindow(const MSG& message) = 0;
};
void SetWindowSystemHooks(WindowSystemHooks* hooks);
WindowSystemHooks* GetWindowSystemHooks();

}  // namespace qv::detail
