// The layer's record of one thread: its id, its wake-up point, its message
// queue, the mutexes it owns and the waitable object its handles name.
// Every thread that uses the layer has one: threads made by CreateThread from
// creation, other threads (the main thread, std::thread) from their first
// call, or from the first message posted to them.
#pragma once

#include <memory>
#include <vector>

#include "win/detail/message_queue.h"
#include "win/detail/waitable.h"

namespace qv::detail {

// The object a thread handle names: signalled with the exit code when the
// thread ends. Also holds the suspension count of CREATE_SUSPENDED.
class ThreadObject : public CompletionObject {
public:
    // Guarded by KernelLock. The id is set once the thread runs.
    DWORD threadId = 0;
    DWORD suspendCount = 0;
    std::shared_ptr<clock::detail::Parker> parker;
};

// Something a thread owns that its exit abandons (mutexes).
class OwnedByThread {
public:
    virtual ~OwnedByThread() = default;
    // With KernelLock held: the owning thread ended while owning it.
    virtual void AbandonLocked() = 0;
};

// All fields guarded by KernelLock, except the posted part of the queue.
struct ThreadRecord {
    ThreadRecord() { queue.posted->owner = parker; }

    DWORD threadId = 0;
    // False while the record was made by a post to a thread that has not yet
    // called the layer itself.
    bool claimed = false;
    bool ended = false;
    std::shared_ptr<clock::detail::Parker> parker = std::make_shared<clock::detail::Parker>();
    std::shared_ptr<ThreadObject> object;
    MessageQueue queue;
    std::vector<std::shared_ptr<OwnedByThread>> owned;
};

// With KernelLock held. The calling thread's record, made on first use; null
// once the thread ran its exit clean-up (from late thread-local destructors).
ThreadRecord* CurrentThreadLocked();

// With KernelLock held. The record of a live thread of this process; with
// `createForLiveThread` one is made for a thread that has not used the layer
// yet. Null for a thread that ended or never existed.
ThreadRecord* FindThreadLocked(DWORD threadId, bool createForLiveThread);

// Lock-free: the calling thread's record once it was made in this process
// and until the thread's exit clean-up; null otherwise (then take
// CurrentThreadLocked).
ThreadRecord* CurrentThreadIfKnown();

// Id of the calling thread (the Linux thread id). Lock-free.
DWORD CurrentThreadId();

// Ends the calling thread's life in the layer: abandons its mutexes, drops
// its queue and timers, signals its handle with `exitCode`. Idempotent.
void RunThreadExit(DWORD exitCode);

}  // namespace qv::detail
