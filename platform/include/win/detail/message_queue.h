// The thread message queue inside the layer. One queue per thread record
// (win/detail/thread_record.h). Posted messages and the quit request sit in
// a PostedQueue with a lock of its own, so posting and reading posted
// messages take no other lock; the rest is guarded by KernelLock. Lock order:
// KernelLock before a PostedQueue's lock, never the other way round.
//
// Retrieval order of GetMessageW and PeekMessageW (TakeMessageLocked):
//   0. messages sent from other threads are delivered (not returned) first;
//   1. posted messages, first in first out, that match the filter;
//   2. WM_QUIT from PostQuitMessage, when no posted message matches;
//   3. WM_PAINT of a window in `paintPending`, which stays there until the
//      window is validated;
//   4. WM_TIMER of a due timer, when no posted message matches.
// The window system posts window messages in `posted` with their HWND set
// (PostToThreadLocked for the window's owner thread) and queues sends from
// other threads in `sent` (QueueSentLocked).
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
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

// A message sent from another thread, waiting for the owner to deliver it.
struct SentMessage {
    MSG message{};
    LRESULT result = 0;
    bool done = false;
    // The sender, woken when `done` is set.
    std::shared_ptr<clock::detail::Parker> sender;
};

// Shared by the thread record and posters that remember it, so a post to a
// thread that ended finds the queue closed instead of freed.
struct PostedQueue {
    std::mutex lock;
    std::deque<MSG> messages;  // guarded by lock
    // messages.size() as of the last change, for a look without the lock
    // (the owner's read of an empty queue). Written under lock by Counted().
    std::atomic<std::size_t> count{0};
    bool quitPending = false;  // guarded by lock
    int quitCode = 0;          // guarded by lock
    bool closed = false;       // guarded by lock: the thread ended, posts fail
    // QS_* bits the owner waits for while blocked (0 when not waiting). The
    // owner sets them before it looks at its queue a last time, a poster
    // reads them after its message is in: one of the two sees the other.
    std::atomic<DWORD> waitMask{0};
    // True while `MessageQueue::sent` holds a message: a read that finds a
    // posted message without KernelLock leaves it to the locked path, which
    // delivers sent messages first.
    std::atomic<bool> sentWaiting{false};
    std::shared_ptr<clock::detail::Parker> owner;  // set once, before any post

    // With lock held, after every change of `messages`.
    void Counted() { count.store(messages.size(), std::memory_order_relaxed); }
};

struct MessageQueue {
    std::shared_ptr<PostedQueue> posted = std::make_shared<PostedQueue>();
    std::deque<std::shared_ptr<SentMessage>> sent;
    // Windows of this thread with something to paint, oldest first.
    std::vector<HWND> paintPending;
    std::vector<ThreadTimer> timers;
};

// Windows limit on posted messages per queue; past it posts fail with
// ERROR_NOT_ENOUGH_QUOTA.
inline constexpr std::size_t kPostedMessageLimit = 10000;

// The time of a posted message: the tick count as of the clock's last tick,
// as Windows stamps it. Thread-safe.
DWORD PostedMessageTime();

enum class PostResult { kPosted, kFull, kClosed };

// The QS_* bits a post satisfies.
inline constexpr DWORD kPostedInput = QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;

// Thread-safe, without KernelLock. Appends a message and wakes the owner
// when it waits for posted input. Sets no error.
inline PostResult PostToQueue(PostedQueue& queue, const MSG& message) {
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        if (queue.closed) return PostResult::kClosed;
        // The count is the queue's size under the lock, and cheaper to read.
        const std::size_t count = queue.count.load(std::memory_order_relaxed);
        if (count >= kPostedMessageLimit) return PostResult::kFull;
        queue.messages.push_back(message);
        queue.count.store(count + 1, std::memory_order_relaxed);
    }
    if (queue.waitMask.load() & kPostedInput) queue.owner->Unpark();
    return PostResult::kPosted;
}

// With KernelLock held. Appends a message and wakes the owner when it waits
// for posted input. False (last error set) when the queue is full.
bool PostToThreadLocked(ThreadRecord& thread, const MSG& message);

// With KernelLock held. Marks the calling thread as waiting for input of
// `mask` (0: no longer). Set before the last look at the queue that decides
// to park: a post that comes after that look then wakes the thread.
void SetQueueWaitLocked(ThreadRecord& self, DWORD mask);

// With KernelLock held. Queues a message sent from another thread and wakes
// the owner when it waits for sends.
void QueueSentLocked(ThreadRecord& thread, std::shared_ptr<SentMessage> sent);

// With KernelLock held: the lock is released around each delivery. Delivers
// every message sent to the calling thread; true when there was one.
bool DeliverSentLocked(std::unique_lock<std::mutex>& lock, ThreadRecord& self);

// With KernelLock held. Marks that `window` (of `thread`) needs WM_PAINT, or
// no longer does, and wakes the owner when it waits for paint.
void SetPaintPendingLocked(ThreadRecord& thread, HWND window, bool pending);

// With KernelLock held: window timers of `thread` (its own window's).
void ForgetWindowTimersLocked(ThreadRecord& thread, HWND window);
bool IsLiveTimerLocked(ThreadRecord& thread, HWND window, UINT_PTR timerId, TIMERPROC proc);

// With KernelLock held. Wakes the owner when it waits for input of `kind`.
void WakeForInputLocked(ThreadRecord& thread, DWORD kind);

// With KernelLock held. True when the queue has input of the QS_* kinds in
// `mask`: a posted message or a pending quit (QS_POSTMESSAGE), a due timer
// (QS_TIMER), a sent message (QS_SENDMESSAGE), a window to paint (QS_PAINT).
bool HasInputLocked(ThreadRecord& thread, DWORD mask);

// With KernelLock held. When the thread waits for timers: the earliest due
// timer.
std::optional<clock::detail::Deadline> NextTimerLocked(ThreadRecord& thread);

// With KernelLock held. Empties the queue and kills the timers of a thread
// that ends; senders still waiting get 0; the window system forgets the
// thread's windows.
void ClearQueueLocked(ThreadRecord& thread);

// Called on the retrieving thread, with or without KernelLock, for each
// posted message a thread removes from its queue, so the input area can keep
// the key state as that thread has seen it (GetKeyState). Must not block and
// may touch only the thread's own state.
using RetrievedMessageHook = void (*)(const MSG& message);
void SetRetrievedMessageHook(RetrievedMessageHook hook);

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
    // Delivers a message sent from another thread; without KernelLock.
    virtual LRESULT DeliverSent(const MSG& message) = 0;
    // With KernelLock held, must not block: the owner thread of a live
    // window, 0 for a stale handle.
    virtual DWORD WindowOwnerLocked(HWND window) = 0;
    // With KernelLock held, must not block: `threadId` ended; its windows go.
    virtual void ThreadEndedLocked(DWORD threadId) = 0;
};
void SetWindowSystemHooks(WindowSystemHooks* hooks);
WindowSystemHooks* GetWindowSystemHooks();

}  // namespace qv::detail
