// The message functions of a thread: posting, reading, waiting, dispatching.
#include "queue_internal.h"
#include "win/clock.h"
#include "win/detail/thread_exit_memory.h"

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

// True when the read can take something now (with the lock held).
bool CanTakeLocked(ThreadRecord& self, const MessageFilter* filter) {
    if (!filter) return HasInputLocked(self, QS_ALLEVENTS);
    MSG ignored;
    return !self.queue.sent.empty() || TakeMessageLocked(self, *filter, false, &ignored);
}

// With the lock held: blocks until something is posted or sent, or the next
// timer that `filter` admits is due (every timer without filter). Returns
// with the lock held; the caller checks the queue again. The mark comes
// before the last look: a post made after that look, under the queue's own
// lock only, sees the mark and wakes this thread. The look honours the
// filter, so input the read cannot take does not keep it from parking.
void WaitForQueueLocked(std::unique_lock<std::mutex>& lock, ThreadRecord& self, const MessageFilter* filter) {
    std::optional<Deadline> timer = NextTimerLocked(self, filter);
    Deadline wakeAt = timer ? *timer : Deadline::Never();
    SetQueueWaitLocked(self, QS_ALLINPUT);
    if (!CanTakeLocked(self, filter)) {
        lock.unlock();
        self.parker->Park(wakeAt);
        lock.lock();
    }
    SetQueueWaitLocked(self, 0);
}

// The queue a thread posted to last, so posting to it again looks nothing up.
// Only queues that their thread closes when it ends are remembered.
struct LastTarget {
    DWORD threadId = 0;
    std::shared_ptr<PostedQueue> queue;
};

BOOL Posted(PostResult result) {
    if (result == PostResult::kPosted) return TRUE;
    SetLastError(result == PostResult::kFull ? ERROR_NOT_ENOUGH_QUOTA : ERROR_INVALID_THREAD_ID);
    return FALSE;
}

// The calling thread's own posted messages, read without KernelLock when
// nothing else decides what comes first.
bool TakeOwnPosted(const MessageFilter& filter, bool remove, MSG* out) {
    ThreadRecord* self = CurrentThreadIfKnown();
    return self && TakePostedUnlocked(*self, filter, remove, out);
}

}  // namespace

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG posted;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    posted.time = PostedMessageTime();
    LastTarget* last = ThreadExitMemory<LastTarget>::Get();
    if (last && last->queue && last->threadId == threadId) {
        const PostResult result = PostToQueue(*last->queue, posted);
        if (result != PostResult::kClosed) return Posted(result);
        last->queue.reset();  // that thread ended; the id may name a new one
    }
    std::shared_ptr<PostedQueue> queue;
    {
        std::lock_guard<std::mutex> guard(KernelLock());
        ThreadRecord* thread = FindThreadLocked(threadId, true);
        if (!thread) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return FALSE;
        }
        // A thread that never called the layer runs no exit clean-up, so
        // nothing would close its queue.
        if (!thread->claimed) return PostToThreadLocked(*thread, posted) ? TRUE : FALSE;
        queue = thread->queue.posted;
    }
    if (last) *last = LastTarget{threadId, queue};
    return Posted(PostToQueue(*queue, posted));
}

BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
    const MessageFilter filter{window, filterMin, filterMax};
    // The unlocked read takes only filters that are always valid.
    if (message && TakeOwnPosted(filter, true, message)) return message->message == WM_QUIT ? 0 : 1;
    if (!ValidRead(message, window)) return -1;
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
    const MessageFilter filter{window, filterMin, filterMax};
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    if (message && TakeOwnPosted(filter, remove, message)) return TRUE;
    if (!ValidRead(message, window)) return FALSE;
    std::unique_lock<std::mutex> lock(KernelLock());
    ThreadRecord* self = CurrentThreadLocked();
    if (!self) return FALSE;
    DeliverSentLocked(lock, *self);
    return TakeMessageLocked(*self, filter, remove, message) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> guard(KernelLock());
    if (ThreadRecord* self = CurrentThreadLocked()) {
        PostedQueue& posted = *self->queue.posted;
        std::lock_guard<std::mutex> postedGuard(posted.lock);
        posted.quitPending = true;
        posted.quitCode = exitCode;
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
