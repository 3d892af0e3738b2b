// Counting semaphores.
#include "atomic_state_object.h"
#include "state_object_lookup.h"
#include "win/kernel.h"

namespace qv::detail {

class SemaphoreObject : public AtomicStateObject {
public:
    static constexpr Kind kKind = Kind::kSemaphore;

    // The count must lie between 0 and the maximum, as CreateSemaphoreW checks; Add relies on it.
    SemaphoreObject(LONG count, LONG maximum)
        : AtomicStateObject(kKind, static_cast<std::uint64_t>(count)), maximum_(maximum) {}

    // Without the lock while nobody waits: false when the count would pass
    // the maximum; kNeedsLock sends the caller to ReleaseLocked.
    Unlocked ReleaseUnlocked(LONG releaseCount, LONG* previous) {
        // Add may run several times when other threads change the word meanwhile. Each run starts
        // from a fresh count and rewrites *previous, so the last run's values are the ones that
        // match the stored count.
        return ChangeUnlocked([&](std::uint64_t* count) { return Add(count, releaseCount, previous); });
    }

    bool ReleaseLocked(LONG releaseCount, LONG* previous) {
        bool added = false;
        ChangeValue([&](std::uint64_t count) {
            // Assigned on each retry, so it tells the outcome of the attempt that was stored. A
            // refused release stores the count unchanged.
            added = Add(&count, releaseCount, previous);
            return count;
        });
        if (added) WakeWaitersLocked();
        return added;
    }

protected:
    // The count must not be 0 here, or the subtraction would wrap; TryTakeUnlocked refuses a 0
    // before calling this.
    std::uint64_t Take(std::uint64_t count) const override { return count - 1; }

private:
    bool Add(std::uint64_t* count, LONG releaseCount, LONG* previous) const {
        // Compares with the room left instead of adding first, so the sum cannot overflow. With a
        // maximum of 5 and a count of 3 the room is 2: releasing 2 gives 5, releasing 3 is refused
        // and leaves *previous untouched.
        if (static_cast<std::uint64_t>(releaseCount) > static_cast<std::uint64_t>(maximum_) - *count) return false;
        if (previous) *previous = static_cast<LONG>(*count);
        *count += static_cast<std::uint64_t>(releaseCount);
        return true;
    }

    const LONG maximum_;
};

namespace {

bool IsSemaphore(const NamedWaitable& object) { return dynamic_cast<const SemaphoreObject*>(&object) != nullptr; }

}  // namespace
}  // namespace qv::detail

using namespace qv::detail;

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    // An initial count of 0 is allowed and makes the first wait block until a release.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateNamedObject(name, IsSemaphore, [&](const std::u16string&, bool*) {
        return std::make_shared<SemaphoreObject>(initialCount, maximumCount);
    });
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
    const StateObjectRef found = LookupStateObject(semaphore);
    auto* object = StateObjectAs<SemaphoreObject>(found.get());
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Checked before Add, where a negative number would turn into a huge unsigned one and be
    // refused with the wrong error, and 0 would pass as a release.
    if (releaseCount < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    AtomicStateObject::Unlocked done = object->ReleaseUnlocked(releaseCount, previousCount);
    if (done == AtomicStateObject::Unlocked::kNeedsLock) {
        std::lock_guard<std::mutex> guard(KernelLock());
        // The first attempt added nothing, so repeating the release under the lock cannot count it
        // twice. The limit is tested again because the count may have changed in between.
        done = object->ReleaseLocked(releaseCount, previousCount) ? AtomicStateObject::Unlocked::kDone
                                                                   : AtomicStateObject::Unlocked::kRefused;
    }
    if (done == AtomicStateObject::Unlocked::kRefused) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    return TRUE;
}
