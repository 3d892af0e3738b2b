// The thread message queue: posting, input tests and retrieval order.
#include <algorithm>
#include <atomic>

#include "queue_internal.h"
#include "win/clock.h"

namespace qv::detail {
namespace {

HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

std::atomic<WindowSystemHooks*> g_hooks{nullptr};
std::atomic<RetrievedMessageHook> g_retrievedHook{nullptr};

constexpr DWORD kPostedInput = QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;

}  // namespace

void SetWindowSystemHooks(WindowSystemHooks* hooks) { g_hooks.store(hooks, std::memory_order_release); }

WindowSystemHooks* GetWindowSystemHooks() { return g_hooks.load(std::memory_order_acquire); }

bool MessageFilter::MatchesRange(UINT message) const {
    if (min == 0 && max == 0) return true;
    return message == WM_QUIT || (message >= min && message <= max);
}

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

bool PostToThreadLocked(ThreadRecord& thread, const MSG& message) {
    MessageQueue& queue = thread.queue;
    if (queue.posted.size() >= kPostedMessageLimit) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    queue.posted.push_back(message);
    if (queue.waitMask & kPostedInput) thread.parker->Unpark();
    return true;
}

void WakeForInputLocked(ThreadRecord& thread, DWORD kind) {
    if (thread.queue.waitMask & kind) thread.parker->Unpark();
}

void QueueSentLocked(ThreadRecord& thread, std::shared_ptr<SentMessage> sent) {
    thread.queue.sent.push_back(std::move(sent));
    WakeForInputLocked(thread, QS_SENDMESSAGE);
}

bool DeliverSentLocked(std::unique_lock<std::mutex>& lock, ThreadRecord& self) {
    WindowSystemHooks* hooks = GetWindowSystemHooks();
    bool any = false;
    while (!self.queue.sent.empty()) {
        std::shared_ptr<SentMessage> sent = std::move(self.queue.sent.front());
        self.queue.sent.pop_front();
        any = true;
        lock.unlock();
        const LRESULT result = hooks ? hooks->DeliverSent(sent->message) : 0;
        lock.lock();
        CompleteSentLocked(*sent, result);
    }
    return any;
}

void CompleteSentLocked(SentMessage& sent, LRESULT result) {
    sent.result = result;
    sent.done = true;
    if (sent.sender) sent.sender->Unpark();
}

void SetPaintPendingLocked(ThreadRecord& thread, HWND window, bool pending) {
    auto& windows = thread.queue.paintPending;
    auto it = std::find(windows.begin(), windows.end(), window);
    if (!pending) {
        if (it != windows.end()) windows.erase(it);
        return;
    }
    if (it != windows.end()) return;
    windows.push_back(window);
    WakeForInputLocked(thread, QS_PAINT);
}

bool HasInputLocked(ThreadRecord& thread, DWORD mask) {
    MessageQueue& queue = thread.queue;
    if ((mask & kPostedInput) && (!queue.posted.empty() || queue.quitPending)) return true;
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
    thread.queue.posted.clear();
    thread.queue.quitPending = false;
    // A sender must not wait for good on a thread that is gone.
    for (auto& sent : thread.queue.sent) CompleteSentLocked(*sent, 0);
    thread.queue.sent.clear();
    thread.queue.paintPending.clear();
    ForgetTimersLocked(thread);
    if (WindowSystemHooks* hooks = GetWindowSystemHooks()) hooks->ThreadEndedLocked(thread.threadId);
}

void SetRetrievedMessageHook(RetrievedMessageHook hook) { g_retrievedHook.store(hook); }

bool TakeMessageLocked(ThreadRecord& thread, const MessageFilter& filter, bool remove, MSG* out) {
    MessageQueue& queue = thread.queue;
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!filter.MatchesRange(it->message) || !filter.MatchesWindow(it->hwnd)) continue;
        *out = *it;
        if (remove) {
            queue.posted.erase(it);
            if (RetrievedMessageHook hook = g_retrievedHook.load()) hook(*out);
        }
        return true;
    }
    if (queue.quitPending) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(queue.quitCode);
        out->time = GetTickCount();
        if (remove) queue.quitPending = false;
        return true;
    }
    if (filter.MatchesRange(WM_PAINT)) {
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
