// Waitable kernel objects: the base every object that WaitForSingleObject,
// WaitForMultipleObjects and MsgWaitForMultipleObjects accept derives from.
// Other areas of the layer add their own waitable objects here (a process
// handle derives from CompletionObject and calls CompleteLocked when the
// process ends).
//
// All state of waitable objects and thread message queues is guarded by one
// process-wide lock, KernelLock(): a wait on several objects then sees and
// takes them atomically, as wait-all requires. The lock is held only for
// short state changes, never across a block. Semaphores and events also have
// paths that skip the lock while no wait looks at them (atomic_state_object.h).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "win/detail/clock_wait.h"
#include "win/detail/handle_table.h"

namespace qv::detail {

struct ThreadRecord;

std::mutex& KernelLock();

// The thread on whose behalf a wait checks and takes objects.
struct WaitContext {
    DWORD threadId = 0;
    // Null only for a thread that already ran its exit clean-up.
    ThreadRecord* thread = nullptr;
};

class WaitableObject : public KernelObject {
public:
    // With KernelLock held. True when a wait by `waiter` can take the object
    // now. May reserve something the object needs (another process's lock):
    // EndCheckLocked gives it back when the object was not taken.
    virtual bool IsReadyLocked(const WaitContext& waiter) = 0;
    // With KernelLock held, after IsReadyLocked returned true: takes the
    // object (decrements a count, resets an auto-reset event, takes a mutex).
    // True when what it took was an abandoned mutex.
    virtual bool AcquireLocked(const WaitContext& waiter) = 0;
    // With KernelLock held, before and after every check of a wait. A
    // waiter registers (AddWaiterLocked) before the check ends.
    virtual void BeginCheckLocked() {}
    virtual void EndCheckLocked() {}
    // True when readiness can change without a wake-up (another process):
    // waits then poll the object every few milliseconds of real time.
    virtual bool NeedsPolling() const { return false; }

    // With KernelLock held: waiters register while they block.
    void AddWaiterLocked(clock::detail::Parker* parker) {
        waiters_.push_back(parker);
        WaitersChangedLocked(true);
    }
    void RemoveWaiterLocked(clock::detail::Parker* parker);

protected:
    // With KernelLock held: every waiter re-checks.
    void WakeWaitersLocked();
    // With KernelLock held: whether anyone waits now.
    virtual void WaitersChangedLocked(bool /*any*/) {}

private:
    std::vector<clock::detail::Parker*> waiters_;
};

// Signalled once and for good (a thread or process that ended), with an exit
// code readable afterwards.
class CompletionObject : public WaitableObject {
public:
    bool IsReadyLocked(const WaitContext&) override { return complete_; }
    bool AcquireLocked(const WaitContext&) override { return false; }

    void CompleteLocked(DWORD exitCode);
    bool IsCompleteLocked() const { return complete_; }
    DWORD ExitCodeLocked() const { return exitCode_; }

private:
    bool complete_ = false;
    DWORD exitCode_ = 0;
};

// The pseudo-handles GetCurrentProcess() and GetCurrentThread() return.
inline HANDLE const kCurrentProcessPseudoHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
inline HANDLE const kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// Resolves a handle for a wait: a handle of the table or a pseudo-handle of
// the current thread or process. Null (ERROR_INVALID_HANDLE set) otherwise.
std::shared_ptr<WaitableObject> LookupWaitable(HANDLE handle);

// The wait behind WaitForSingleObject, WaitForMultipleObjects and
// MsgWaitForMultipleObjects.
struct WaitRequest {
    DWORD count = 0;
    const HANDLE* handles = nullptr;
    bool waitAll = false;
    DWORD milliseconds = INFINITE;
    // MsgWaitForMultipleObjects: at most MAXIMUM_WAIT_OBJECTS - 1 handles,
    // none allowed, and input of the QS_* kinds in queueMask in the calling
    // thread's queue ends the wait with WAIT_OBJECT_0 + count.
    bool forMessages = false;
    DWORD queueMask = 0;
};
DWORD WaitForHandles(const WaitRequest& request);

}  // namespace qv::detail
