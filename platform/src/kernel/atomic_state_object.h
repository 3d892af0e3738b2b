// A waitable object whose whole state is one number (a semaphore's count, an
// event's signal), kept in one atomic word beside two flags: a wait is
// checking the object under KernelLock, and someone is blocked on it. A take
// or a change that meets neither flag is made without KernelLock, with one
// compare-and-swap; otherwise the caller takes the locked path, which wakes
// the waiters. A wait registers as a waiter before its check ends (see
// WaitForHandles), so no change made without the lock is missed.
#pragma once

#include <atomic>
#include <cstdint>

#include "named_objects.h"

namespace qv::detail {

class AtomicStateObject : public NamedWaitable {
public:
    // How a take or change without the lock went.
    enum class Unlocked { kDone, kRefused, kNeedsLock };
    // Which object it is, so callers need no dynamic cast.
    enum class Kind { kSemaphore, kEvent };

    Kind kind() const { return kind_; }

    // Without KernelLock: takes what a satisfied wait takes (see Take).
    // kRefused when the object is not signalled.
    Unlocked TryTakeUnlocked() {
        std::uint64_t word = word_.load(std::memory_order_acquire);
        for (;;) {
            if (word & kChecking) return Unlocked::kNeedsLock;
            const std::uint64_t value = word >> kValueShift;
            if (value == 0) return Unlocked::kRefused;
            const std::uint64_t next = WithValue(word, Take(value));
            if (next == word || word_.compare_exchange_weak(word, next, std::memory_order_acq_rel))
                return Unlocked::kDone;
        }
    }

    void BeginCheckLocked() override { word_.fetch_or(kChecking, std::memory_order_acq_rel); }
    void EndCheckLocked() override { word_.fetch_and(~kChecking, std::memory_order_acq_rel); }
    bool IsReadyLocked(const WaitContext&) override { return ValueLocked() > 0; }
    bool AcquireLocked(const WaitContext&) override {
        ChangeValue([this](std::uint64_t value) { return Take(value); });
        return false;
    }

protected:
    AtomicStateObject(Kind kind, std::uint64_t value) : kind_(kind), word_(value << kValueShift) {}

    // What a satisfied wait leaves of a non-zero value.
    virtual std::uint64_t Take(std::uint64_t value) const = 0;

    std::uint64_t ValueLocked() const { return word_.load(std::memory_order_acquire) >> kValueShift; }

    // Without KernelLock: sets the value to change(value) when nobody waits
    // or checks; change gives false to refuse. kNeedsLock otherwise.
    template <class Change>
    Unlocked ChangeUnlocked(Change change) {
        std::uint64_t word = word_.load(std::memory_order_acquire);
        for (;;) {
            if (word & (kChecking | kWaiters)) return Unlocked::kNeedsLock;
            std::uint64_t value = word >> kValueShift;
            if (!change(&value)) return Unlocked::kRefused;
            if (word_.compare_exchange_weak(word, WithValue(word, value), std::memory_order_acq_rel))
                return Unlocked::kDone;
        }
    }

    // With KernelLock held: sets the value to change(value) (other threads may
    // still take without the lock when no check runs).
    template <class Change>
    void ChangeValue(Change change) {
        std::uint64_t word = word_.load(std::memory_order_acquire);
        while (!word_.compare_exchange_weak(word, WithValue(word, change(word >> kValueShift)),
                                            std::memory_order_acq_rel)) {
        }
    }

    void WaitersChangedLocked(bool any) override {
        if (any)
            word_.fetch_or(kWaiters, std::memory_order_acq_rel);
        else
            word_.fetch_and(~kWaiters, std::memory_order_acq_rel);
    }

private:
    static constexpr std::uint64_t kChecking = 1;
    static constexpr std::uint64_t kWaiters = 2;
    static constexpr unsigned kValueShift = 2;
    static std::uint64_t WithValue(std::uint64_t word, std::uint64_t value) {
        return (word & (kChecking | kWaiters)) | (value << kValueShift);
    }

    const Kind kind_;
    std::atomic<std::uint64_t> word_;
};

// The object of that kind, or null.
template <class T>
T* StateObjectAs(AtomicStateObject* object) {
    return object && object->kind() == T::kKind ? static_cast<T*>(object) : nullptr;
}

}  // namespace qv::detail
