// The thread message queue: posting, input tests and retrieval order.
#include <algorithm>
#include <atomic>

#include "queue_internal.h"
#include "win/clock.h"

namespace qv::detail {
namespace {

// As a filter, -1 asks for messages that belong to no window, as those from PostThreadMessageW do.
HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

// Null until window support is registered. The release store and acquire load let a thread that
// sees the pointer also see the object as it was set up before.
std::atomic<WindowSystemHooks*> g_hooks{nullptr};
std::atomic<RetrievedMessageHook> g_retrievedHook{nullptr};

}  // namespace

void SetWindowSystemHooks(WindowSystemHooks* hooks) { g_hooks.store(hooks, std::memory_order_release); }

WindowSystemHooks* GetWindowSystemHooks() { return g_hooks.load(std::memory_order_acquire); }

// A real window handle needs the hooks to be compared; without them it matches nothing, while null
// and -1 still work.
bool MessageFilter::MatchesWindow(HWND messageWindow) const {
    if (window == nullptr) return true;
    if (window == kThreadMessagesOnly) return messageWindow == nullptr;
    WindowSystemHooks* hooks = GetWindowSystemHooks();
    return messageWindow != nullptr && hooks && hooks->MatchesWindowFilter(window, messageWindow);
}

bool IsValidWindowFilter(HWND window) {
    if (window == nullptr || window == kThreadMessagesOnly) return true;
    WindowSystemHooks* hooks = GetWindowSystemHooks();
    return hooks && hooks->IsWindowOfCurrentThread(window);
}

// Nanoseconds become milliseconds, so 1,500,000,000 gives 1500. The cast keeps 32 bits, and the
// value wraps after about 49.7 days.
DWORD PostedMessageTime() { return static_cast<DWORD>(clock::detail::CoarseMonotonicNowNs() / 1'000'000); }

bool PostToThreadLocked(ThreadRecord& thread, const MSG& message) {
    switch (PostToQueue(*thread.queue.posted, message)) {
    case PostResult::kPosted: return true;
    case PostResult::kFull: SetLastError(ERROR_NOT_ENOUGH_QUOTA); return false;
    case PostResult::kClosed: break;
    }
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
}

void SetQueueWaitLocked(ThreadRecord& self, DWORD mask) { self.queue.posted->waitMask.store(mask); }

// A thread that is not waiting has mask 0, so nothing is unparked. That is enough because a
// waiting thread sets its mask first and then looks at the queue once more before it parks.
void WakeForInputLocked(ThreadRecord& thread, DWORD kind) {
    if (thread.queue.posted->waitMask.load() & kind) thread.parker->Unpark();
}

void QueueSentLocked(ThreadRecord& thread, std::shared_ptr<SentMessage> sent) {
    thread.queue.sent.push_back(std::move(sent));
    // sentWaiting mirrors whether `sent` holds anything, because TakePostedUnlocked has to know
    // without KernelLock. Each place that fills or empties `sent` must keep it in step.
    thread.queue.posted->sentWaiting.store(true);
    WakeForInputLocked(thread, QS_SENDMESSAGE);
}

// Enters and returns with the lock held but releases it around each handler, so anything the lock
// guards may have changed afterwards.
bool DeliverSentLocked(std::unique_lock<std::mutex>& lock, ThreadRecord& self) {
    WindowSystemHooks* hooks = GetWindowSystemHooks();
    bool any = false;
    while (!self.queue.sent.empty()) {
        std::shared_ptr<SentMessage> sent = std::move(self.queue.sent.front());
        // Taken off before the lock is released: a handler may read messages itself and would
        // otherwise deliver this one again. The loop looks at the queue afresh each time, so sends
        // that arrive meanwhile are served too.
        self.queue.sent.pop_front();
        if (self.queue.sent.empty()) self.queue.posted->sentWaiting.store(false);
        any = true;
        lock.unlock();
        // Without hooks the answer is 0, and the sender is still released.
        const LRESULT result = hooks ? hooks->DeliverSent(sent->message) : 0;
        lock.lock();
        CompleteSentLocked(*sent, result);
    }
    return any;
}

void CompleteSentLocked(SentMessage& sent, LRESULT result) {
    sent.result = result;
    sent.done = true;
    // Comes after the result and the done mark, so a woken sender finds both. Without a sender
    // there is nobody to wake.
    if (sent.sender) sent.sender->Unpark();
}

void SetPaintPendingLocked(ThreadRecord& thread, HWND window, bool pending) {
    auto& windows = thread.queue.paintPending;
    auto it = std::find(windows.begin(), windows.end(), window);
    if (!pending) {
        if (it != windows.end()) windows.erase(it);
        return;
    }
    // Each window is listed once; marking it again neither adds an entry nor wakes the thread.
    if (it != windows.end()) return;
    windows.push_back(window);
    WakeForInputLocked(thread, QS_PAINT);
}

bool HasInputLocked(ThreadRecord& thread, DWORD mask) {
    MessageQueue& queue = thread.queue;
    if (mask & kPostedInput) {
        PostedQueue& posted = *queue.posted;
        // The queue's lock is taken inside KernelLock. Taking them the other way round elsewhere
        // could deadlock.
        std::lock_guard<std::mutex> guard(posted.lock);
        if (!posted.messages.empty() || posted.quitPending) return true;
    }
    if ((mask & QS_SENDMESSAGE) && !queue.sent.empty()) return true;
    if ((mask & QS_PAINT) && !queue.paintPending.empty()) return true;
    if (mask & QS_TIMER) {
        for (auto& timer : queue.timers)
            if (timer.due.HasPassed()) return true;
    }
    return false;
}

std::optional<clock::detail::Deadline> NextTimerLocked(ThreadRecord& thread) {
    return NextTimerLocked(thread, nullptr);
}

void ClearQueueLocked(ThreadRecord& thread) {
    {
        PostedQueue& posted = *thread.queue.posted;
        std::lock_guard<std::mutex> guard(posted.lock);
        posted.messages.clear();
        posted.Counted();
        posted.quitPending = false;
        // Closed under the same lock as the clearing, so no post made under that lock can slip in
        // between and stay behind.
        posted.closed = true;
    }
    // A sender must not wait for good on a thread that is gone.
    for (auto& sent : thread.queue.sent) CompleteSentLocked(*sent, 0);
    thread.queue.sent.clear();
    thread.queue.posted->sentWaiting.store(false);
    thread.queue.paintPending.clear();
    ForgetTimersLocked(thread);
    if (WindowSystemHooks* hooks = GetWindowSystemHooks()) hooks->ThreadEndedLocked(thread.threadId);
}

void SetRetrievedMessageHook(RetrievedMessageHook hook) { g_retrievedHook.store(hook); }

namespace {

// With the posted queue's lock held: the first posted message `matches`
// admits, taken (or copied) into `out`.
template <class Matches>
bool TakePostedLocked(PostedQueue& posted, Matches matches, bool remove, MSG* out) {
    auto& messages = posted.messages;
    for (auto it = messages.begin(); it != messages.end(); ++it) {
        if (!matches(*it)) continue;
        *out = *it;
        // The count must fall with the removal, since TakePostedUnlocked reads it without the lock
        // to recognise an empty queue. Taking the middle one of three leaves 2, and the others
        // keep their order.
        if (remove) {
            if (it == messages.begin())
                messages.pop_front();
            else
                messages.erase(it);
            // One less: cheaper than the deque's size.
            posted.count.store(posted.count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        }
        return true;
    }
    return false;
}

// Can run with KernelLock held, when called from TakeMessageLocked, so a hook must not take that
// lock. The posted queue's lock is already released by then.
void NoteRetrieved(const MSG& message) {
    if (RetrievedMessageHook hook = g_retrievedHook.load()) hook(message);
}

}  // namespace

// False means only that this path could not decide: the caller must go on to the locked read,
// which also looks at sent messages, the quit, paints and timers.
bool TakePostedUnlocked(ThreadRecord& self, const MessageFilter& filter, bool remove, MSG* out) {
    // Only filters that need no window lookup; others take the locked path.
    if (filter.window != nullptr && filter.window != kThreadMessagesOnly) return false;
    PostedQueue& posted = *self.queue.posted;
    // An empty queue is left to the locked path without taking this lock;
    // a post this look misses is found there.
    if (posted.count.load(std::memory_order_relaxed) == 0) return false;
    {
        std::lock_guard<std::mutex> guard(posted.lock);
        // Read under the lock: a send queued before a post we find is seen.
        if (posted.messages.empty() || posted.sentWaiting.load()) return false;
        // Without a filter the oldest message matches at once: no search.
        const auto matches = [&](const MSG& m) {
            // Only null or -1 gets this far, so the window test needs no hooks.
            return filter.MatchesRange(m.message) && (filter.window == nullptr || m.hwnd == nullptr);
        };
        if (!TakePostedLocked(posted, matches, remove, out)) return false;
    }
    if (remove) NoteRetrieved(*out);
    return true;
}

// Looks at posted messages first, then the quit, paints and due timers. Sent messages are not
// handled here; callers run DeliverSentLocked before it.
bool TakeMessageLocked(ThreadRecord& thread, const MessageFilter& filter, bool remove, MSG* out) {
    MessageQueue& queue = thread.queue;
    PostedQueue& posted = *queue.posted;
    {
        std::unique_lock<std::mutex> guard(posted.lock);
        const auto matches = [&](const MSG& m) {
            return filter.MatchesRange(m.message) && filter.MatchesWindow(m.hwnd);
        };
        if (TakePostedLocked(posted, matches, remove, out)) {
            guard.unlock();
            if (remove) NoteRetrieved(*out);
            return true;
        }
        // The quit is a flag, not a queue entry, so posted messages that match come first and
        // several quits merge into one. It ignores the filter: a read for key messages alone still
        // gets it when no key is queued. A look without removal leaves it pending.
        if (posted.quitPending) {
            *out = MSG{};
            out->message = WM_QUIT;
            out->wParam = static_cast<WPARAM>(posted.quitCode);
            out->time = GetTickCount();
            if (remove) posted.quitPending = false;
            return true;
        }
    }
    if (filter.MatchesRange(WM_PAINT)) {
        // The entry stays even when `remove` is set, so the same WM_PAINT comes back on each read
        // until SetPaintPendingLocked clears the window.
        for (HWND window : queue.paintPending) {
            if (!filter.MatchesWindow(window)) continue;
            *out = MSG{};
            out->hwnd = window;
            out->message = WM_PAINT;
            out->time = GetTickCount();
            return true;
        }
    }
    return TakeDueTimerLocked(thread, filter, remove, out);
}

}  // namespace qv::detail
