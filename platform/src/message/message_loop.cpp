// The message functions of a thread: posting, reading, waiting, dispatching.
#include "queue_internal.h"
#include "win/clock.h"

using namespace qv::detail;
using qv::clock::detail::Deadline;

namespace {

// Checks the arguments of a read; -1 semantics are the caller's.
bool ValidRead(LPMSG message, HWND window) {
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!IsValidWindowFilter(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

// With the lock held: blocks until something is posted or the next timer
// that `filter` admits is due (every timer without filter). Returns with the
// lock held; the caller checks the queue again.
void WaitForQueueLocked(std::unique_lock<std::mutex>& lock, ThreadRecord& self, const MessageFilter* filter) {
    std::optional<Deadline> timer = NextTimerLocked(self, filter);
    Deadline wakeAt = timer ? *timer : Deadline::Never();
    self.queue.waitMask = QS_ALLINPUT;
    lock.unlock();
    self.parker->Park(wakeAt);
    lock.lock();
    self.queue.waitMask = 0;
}

}  // namespace

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG posted;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    posted.time = GetTickCount();
    std::lock_guard<std::mutex> guard(KernelLock());
    ThreadRecord* thread = FindThreadLocked(threadId, true);
    if (!thread) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return PostToThreadLocked(*thread, posted) ? TRUE : FALSE;
}

BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
    if (!ValidRead(message, window)) return -1;
    const MessageFilter filter{window, filterMin, filterMax};
    std::unique_lock<std::mutex> lock(KernelLock());
    ThreadRecord* self = CurrentThreadLocked();
    if (!self) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return -1;
    }
    for (;;) {
        DeliverSentLocked(lock, *self);
        if (TakeMessageLocked(*self, filter, true, message)) break;
        WaitForQueueLocked(lock, *self, &filter);
    }
    return message->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!ValidRead(message, window)) return FALSE;
    const MessageFilter filter{window, filterMin, filterMax};
    std::unique_lock<std::mutex> lock(KernelLock());
    ThreadRecord* self = CurrentThreadLocked();
    if (!self) return FALSE;
    DeliverSentLocked(lock, *self);
    return TakeMessageLocked(*self, filter, (removeFlags & PM_REMOVE) != 0, message) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> guard(KernelLock());
    if (ThreadRecord* self = CurrentThreadLocked()) {
        self->queue.quitPending = true;
        self->queue.quitCode = exitCode;
    }
}

BOOL WaitMessage() {
    std::unique_lock<std::mutex> lock(KernelLock());
    ThreadRecord* self = CurrentThreadLocked();
    if (!self) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    for (;;) {
        DeliverSentLocked(lock, *self);
        if (HasInputLocked(*self, QS_ALLEVENTS)) return TRUE;
        WaitForQueueLocked(lock, *self, nullptr);
    }
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
    WaitRequest request;
    request.count = count;
    request.handles = handles;
    request.waitAll = waitAll != FALSE;
    request.milliseconds = milliseconds;
    request.forMessages = true;
    request.queueMask = wakeMask;
    return WaitForHandles(request);
}

LRESULT DispatchMessageW(const MSG* message) {
    if (!message) return 0;
    if (message->hwnd) {
        if (WindowSystemHooks* hooks = GetWindowSystemHooks()) return hooks->DispatchToWindow(*message);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (message->message != WM_TIMER || message->lParam == 0) return 0;
    // Only a live timer of this thread may name the procedure to call: a
    // posted WM_TIMER with a forged lParam calls nothing.
    TIMERPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(KernelLock());
        if (ThreadRecord* self = CurrentThreadLocked()) {
            for (const auto& timer : self->queue.timers) {
                if (timer.id == message->wParam && !timer.window &&
                    reinterpret_cast<LPARAM>(timer.proc) == message->lParam)
                    proc = timer.proc;
            }
        }
    }
    if (proc) proc(nullptr, WM_TIMER, message->wParam, GetTickCount());
    return 0;
}
