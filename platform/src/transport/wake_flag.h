// A one-shot signal from one thread to one waiting thread, on a futex word of
// its own: setting it wakes its waiter and nobody else, and takes no lock the
// waiter would then have to wait for (a condition variable signalled under a
// shared mutex wakes its waiter only to put it to sleep again on the mutex).
//
// The setter may still be inside Set when the waiter, having seen the flag,
// returns and destroys it: the wake that follows then names a dead address,
// which the kernel takes as a wake of nobody or of a later flag at the same
// address (every futex wait here tolerates a spurious wake).
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "transport/socket_io.h"

namespace qv::transport {

class WakeFlag {
public:
    // Thread-safe; once. Makes a system call only when the waiter sleeps.
    void Set() {
        if (m_state.exchange(kSet, std::memory_order_acq_rel) == kSleeping) Futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
    }
    bool IsSet() const { return m_state.load(std::memory_order_acquire) == kSet; }
    // True once set; false when `deadline` passed first.
    bool WaitUntil(IoClock::time_point deadline) {
        while (!IsSet()) {
            const auto left = deadline - IoClock::now();
            if (left <= IoClock::duration::zero()) return IsSet();
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            Sleep(&wait);
        }
        return true;
    }
    // For a flag whose setter is known to be on its way (see ClientConnection).
    void Wait() {
        while (!IsSet()) Sleep(nullptr);
    }

private:
    static constexpr std::uint32_t kClear = 0;
    static constexpr std::uint32_t kSleeping = 1;  // the waiter sleeps, or is about to
    static constexpr std::uint32_t kSet = 2;

    // Sleeps unless the flag was set meanwhile (the kernel compares the word).
    void Sleep(const timespec* timeout) {
        std::uint32_t expected = kClear;
        if (!m_state.compare_exchange_strong(expected, kSleeping, std::memory_order_acq_rel) && expected == kSet) {
            return;
        }
        Futex(FUTEX_WAIT_PRIVATE, kSleeping, timeout);
    }
    void Futex(int operation, std::uint32_t value, const timespec* timeout) {
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_state), operation, value, timeout, nullptr, 0);
    }

    std::atomic<std::uint32_t> m_state{kClear};
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
};

}  // namespace qv::transport
