// A one-shot signal from one thread to one waiting thread, on a futex word of
// its own: setting it wakes its waiter and nobody else, and takes no lock the
// waiter would then have to wait for (a condition variable signalled under a
// shared mutex wakes its waiter only to put it to sleep again on the mutex).
//
// The setter may still be inside Set when the waiter, having seen the flag,
// returns and destroys it: the wake that follows then names a dead address,
// which the kernel takes as a wake of nobody (every futex wait tolerates a
// spurious wake).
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
    // Thread-safe; once.
    void Set() {
        m_state.store(1, std::memory_order_release);
        Futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
    }
    bool IsSet() const { return m_state.load(std::memory_order_acquire) != 0; }
    // True once set; false when `deadline` passed first.
    bool WaitUntil(IoClock::time_point deadline) {
        while (!IsSet()) {
            const auto left = deadline - IoClock::now();
            if (left <= IoClock::duration::zero()) return IsSet();
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            Futex(FUTEX_WAIT_PRIVATE, 0, &wait);
        }
        return true;
    }
    // For a flag whose setter is known to be on its way (see ClientConnection).
    void Wait() {
        while (!IsSet()) Futex(FUTEX_WAIT_PRIVATE, 0, nullptr);
    }

private:
    void Futex(int operation, std::uint32_t value, const timespec* timeout) {
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_state), operation, value, timeout, nullptr, 0);
    }

    std::atomic<std::uint32_t> m_state{0};
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
};

}  // namespace qv::transport
