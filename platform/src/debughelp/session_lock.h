// A lock for the crash path: a spin lock on the owner's thread id that its
// owner may take again (a fault inside a locked section reports through the
// same calls). Async-signal-safe.
#pragma once

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace qv::dbghelp {

class SessionLock {
public:
    void Lock() {
        const long self = ::syscall(SYS_gettid);
        if (owner_.load(std::memory_order_acquire) == self) {
            ++depth_;
            return;
        }
        long expected = 0;
        while (!owner_.compare_exchange_weak(expected, self, std::memory_order_acquire)) {
            expected = 0;
            ::sched_yield();
        }
        depth_ = 1;
    }
    void Unlock() {
        if (--depth_ == 0) owner_.store(0, std::memory_order_release);
    }

private:
    std::atomic<long> owner_{0};
    int depth_ = 0;
};

class SessionGuard {
public:
    explicit SessionGuard(SessionLock& lock) : lock_(lock) { lock_.Lock(); }
    ~SessionGuard() { lock_.Unlock(); }
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;

private:
    SessionLock& lock_;
};

}  // namespace qv::dbghelp
