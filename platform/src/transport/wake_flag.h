// A signal from one thread to one waiting thread, on a word of its
// own that the waiter sleeps on (WaitOnAddress): setting it wakes its waiter
// and nobody else, and takes no lock the waiter would then have to wait for
// (a condition variable signalled under a shared mutex wakes its waiter only
// to put it to sleep again on the mutex).
//
// The setter may still be inside Set when the waiter, having seen the flag,
// returns and destroys it: the wake that follows then names a dead address,
// which wakes nobody or a later flag at the same address (every wait here
// tolerates a spurious wake).
#pragma once

#include <atomic>
#include <cstdint>

#include "transport/socket_io.h"
#include "win/synchapi.h"

namespace qv::transport {

class WakeFlag {
public:
    // Thread-safe. Makes a system call only when the waiter sleeps.
    void Set() {
        if (m_state.exchange(kSet, std::memory_order_acq_rel) == kSleeping) WakeByAddressSingle(&m_state);
    }
    bool IsSet() const { return m_state.load(std::memory_order_acquire) == kSet; }
    // True once set; false when `deadline` passed first.
    bool WaitUntil(IoClock::time_point deadline) {
        while (!IsSet()) {
            const auto left = deadline - IoClock::now();
            if (left <= IoClock::duration::zero()) return IsSet();
            // Rounded up, so the deadline has passed when the wait times out.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            Sleep(ms < static_cast<long long>(INFINITE) ? static_cast<DWORD>(ms) : INFINITE - 1);
        }
        return true;
    }
    // By the waiter, to wait again: only once it saw the flag set and knows no
    // other setter is on its way.
    void Clear() { m_state.store(kClear, std::memory_order_release); }
    // For a flag whose setter is known to be on its way (see ClientConnection).
    void Wait() {
        while (!IsSet()) Sleep(INFINITE);
    }

private:
    static constexpr std::uint32_t kClear = 0;
    static constexpr std::uint32_t kSleeping = 1;  // the waiter sleeps, or is about to
    static constexpr std::uint32_t kSet = 2;

    // Sleeps unless the flag was set meanwhile (the kernel compares the word).
    void Sleep(DWORD milliseconds) {
        std::uint32_t expected = kClear;
        if (!m_state.compare_exchange_strong(expected, kSleeping, std::memory_order_acq_rel) && expected == kSet) {
            return;
        }
        std::uint32_t sleeping = kSleeping;
        WaitOnAddress(&m_state, &sleeping, sizeof sleeping, milliseconds);
    }

    std::atomic<std::uint32_t> m_state{kClear};
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
};

}  // namespace qv::transport
