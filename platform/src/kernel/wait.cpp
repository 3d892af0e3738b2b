// The wait engine: one loop for every wait on kernel objects and queues.
#include <algorithm>
#include <array>
#include <span>

#include "state_object_lookup.h"
#include "win/detail/thread_record.h"
#include "win/kernel.h"
#include "win/message.h"

namespace qv::detail {
namespace {

using clock::detail::Deadline;
using clock::detail::Parker;

// How often a wait re-checks objects that only polling can see change.
constexpr std::chrono::milliseconds kPollInterval(5);

// The current process as seen by its own threads: it never ends for them.
class CurrentProcessObject : public WaitableObject {
public:
    bool IsReadyLocked(const WaitContext&) override { return false; }
    bool AcquireLocked(const WaitContext&) override { return false; }
};

DWORD Fail(DWORD error) {
    SetLastError(error);
    return WAIT_FAILED;
}

using Objects = std::span<const std::shared_ptr<WaitableObject>>;

// The objects of one wait, on the stack (a wait allocates nothing); only as
// many references are made and dropped as the wait names.
class HeldObjects {
public:
    HeldObjects() {}
    ~HeldObjects() {
        for (std::size_t i = 0; i < count_; ++i) items_[i].~shared_ptr();
    }
    HeldObjects(const HeldObjects&) = delete;
    HeldObjects& operator=(const HeldObjects&) = delete;

    void Add(std::shared_ptr<WaitableObject> object) {
        new (&items_[count_++]) std::shared_ptr<WaitableObject>(std::move(object));
    }
    Objects All() const { return Objects(items_, count_); }

private:
    union {
        std::shared_ptr<WaitableObject> items_[MAXIMUM_WAIT_OBJECTS];
    };
    std::size_t count_ = 0;
};

// Takes what the wait may take now; nothing when it must go on waiting.
std::optional<DWORD> TryTakeLocked(const Objects& objects, const WaitRequest& request, const WaitContext& waiter) {
    const bool queue = request.queueMask != 0 && waiter.thread;
    if (!request.waitAll) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (!objects[i]->IsReadyLocked(waiter)) continue;
            const bool abandoned = objects[i]->AcquireLocked(waiter);
            return static_cast<DWORD>((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
        }
        if (queue && HasInputLocked(*waiter.thread, request.queueMask)) return WAIT_OBJECT_0 + request.count;
        return std::nullopt;
    }
    for (const auto& object : objects)
        if (!object->IsReadyLocked(waiter)) return std::nullopt;
    if (queue && !HasInputLocked(*waiter.thread, request.queueMask)) return std::nullopt;
    std::optional<std::size_t> abandonedIndex;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->AcquireLocked(waiter) && !abandonedIndex) abandonedIndex = i;
    return abandonedIndex ? static_cast<DWORD>(WAIT_ABANDONED_0 + *abandonedIndex) : WAIT_OBJECT_0;
}

}  // namespace

std::mutex& KernelLock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: threads may wait during exit
    return *lock;
}

void WaitableObject::RemoveWaiterLocked(clock::detail::Parker* parker) {
    auto it = std::find(waiters_.begin(), waiters_.end(), parker);
    if (it != waiters_.end()) waiters_.erase(it);
    if (waiters_.empty()) WaitersChangedLocked(false);
}

void WaitableObject::WakeWaitersLocked() {
    for (auto* parker : waiters_) parker->Unpark();
}

void CompletionObject::CompleteLocked(DWORD exitCode) {
    if (complete_) return;
    complete_ = true;
    exitCode_ = exitCode;
    WakeWaitersLocked();
}

std::shared_ptr<WaitableObject> LookupWaitable(HANDLE handle) {
    if (handle == kCurrentProcessPseudoHandle) {
        static const auto process = std::make_shared<CurrentProcessObject>();
        return process;
    }
    if (handle == kCurrentThreadPseudoHandle) {
        std::lock_guard<std::mutex> guard(KernelLock());
        if (ThreadRecord* self = CurrentThreadLocked()) return self->object;
    } else if (auto object = LookupHandleAs<WaitableObject>(handle)) {
        return object;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

DWORD WaitForHandles(const WaitRequest& request) {
    const DWORD maxCount = request.forMessages ? MAXIMUM_WAIT_OBJECTS - 1 : MAXIMUM_WAIT_OBJECTS;
    if (request.count > maxCount || (request.count == 0 && !request.forMessages) ||
        (request.count > 0 && !request.handles))
        return Fail(ERROR_INVALID_PARAMETER);

    HeldObjects held;
    bool poll = false;
    for (DWORD i = 0; i < request.count; ++i) {
        auto object = LookupWaitable(request.handles[i]);
        if (!object) return Fail(ERROR_INVALID_HANDLE);
        poll = poll || object->NeedsPolling();
        held.Add(std::move(object));
    }
    const Objects objects = held.All();
    if (request.waitAll) {
        for (std::size_t i = 0; i < objects.size(); ++i)
            for (std::size_t j = i + 1; j < objects.size(); ++j)
                if (objects[i] == objects[j]) return Fail(ERROR_INVALID_PARAMETER);
    }

    Deadline deadline = Deadline::AfterMilliseconds(request.milliseconds);
    std::unique_lock<std::mutex> lock(KernelLock());
    ThreadRecord* self = CurrentThreadLocked();
    const WaitContext waiter{CurrentThreadId(), self};
    const std::shared_ptr<Parker> parker = self ? self->parker : std::make_shared<Parker>();
    const bool watchQueue = self && request.queueMask != 0;
    // Marked before the first check and kept to the end, so a post made
    // without the lock after a check wakes this thread.
    struct QueueWatch {
        ThreadRecord* self;
        ~QueueWatch() {
            if (self) SetQueueWaitLocked(*self, 0);
        }
    } queueWatch{watchQueue ? self : nullptr};
    if (watchQueue) SetQueueWaitLocked(*self, request.queueMask);

    for (;;) {
        for (const auto& object : objects) object->BeginCheckLocked();
        const std::optional<DWORD> taken = TryTakeLocked(objects, request, waiter);
        const bool blocks = !taken && !deadline.HasPassed();
        // Registered before the check ends, so a change made without the
        // lock after the check sees the waiter and wakes it.
        if (blocks)
            for (const auto& object : objects) object->AddWaiterLocked(parker.get());
        for (const auto& object : objects) object->EndCheckLocked();
        if (taken) return *taken;
        if (!blocks) return WAIT_TIMEOUT;

        Deadline wakeAt = deadline;
        if (watchQueue && (request.queueMask & QS_TIMER)) {
            if (auto timer = NextTimerLocked(*self); timer && timer->IsBefore(wakeAt)) wakeAt = *timer;
        }
        lock.unlock();
        parker->Park(wakeAt, poll ? std::optional(kPollInterval) : std::nullopt);
        lock.lock();
        for (const auto& object : objects) object->RemoveWaiterLocked(parker.get());
    }
}

}  // namespace qv::detail

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    // A signalled semaphore or event nobody else is checking is taken
    // without the kernel lock.
    const qv::detail::StateObjectRef found = qv::detail::LookupStateObject(handle);
    if (auto* object = found.get()) {
        const auto taken = object->TryTakeUnlocked();
        if (taken == qv::detail::AtomicStateObject::Unlocked::kDone) return WAIT_OBJECT_0;
        if (taken == qv::detail::AtomicStateObject::Unlocked::kRefused && milliseconds == 0) return WAIT_TIMEOUT;
    }
    qv::detail::WaitRequest request;
    request.count = 1;
    request.handles = &handle;
    request.milliseconds = milliseconds;
    return qv::detail::WaitForHandles(request);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    qv::detail::WaitRequest request;
    request.count = count;
    request.handles = handles;
    request.waitAll = waitAll != FALSE;
    request.milliseconds = milliseconds;
    return qv::detail::WaitForHandles(request);
}
