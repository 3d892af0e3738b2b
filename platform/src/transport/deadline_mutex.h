// A mutex whose lock may give up at a deadline, made of a mutex and a
// condition variable: std::timed_mutex locks through pthread_mutex_clocklock,
// which the thread sanitizer of our toolchain does not see, so every unlock
// would read to it as one of a mutex never locked.
#pragma once

#include <condition_variable>
#include <mutex>

#include "transport/socket_io.h"

namespace qv::transport {

class DeadlineMutex {
public:
    bool TryLock() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_held) return false;
        m_held = true;
        return true;
    }
    // False when `deadline` passed before the mutex was free.
    bool LockUntil(IoClock::time_point deadline) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_freed.wait_until(lock, deadline, [&] { return !m_held; })) return false;
        m_held = true;
        return true;
    }
    void Lock() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_freed.wait(lock, [&] { return !m_held; });
        m_held = true;
    }
    void Unlock() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held = false;
        }
        m_freed.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_held = false;
};

// Holds a DeadlineMutex for a scope once it was had.
class DeadlineLock {
public:
    DeadlineLock(DeadlineMutex& mutex, IoClock::time_point deadline)
        : m_mutex(mutex), m_owns(mutex.LockUntil(deadline)) {}
    explicit DeadlineLock(DeadlineMutex& mutex) : m_mutex(mutex), m_owns(true) { mutex.Lock(); }
    // Waits at most `limit` from now; the clock is read only when the mutex is held.
    enum FromNow { kFromNow };
    DeadlineLock(DeadlineMutex& mutex, FromNow, IoClock::duration limit)
        : m_mutex(mutex), m_owns(mutex.TryLock() || mutex.LockUntil(IoClock::now() + limit)) {}
    ~DeadlineLock() {
        if (m_owns) m_mutex.Unlock();
    }
    DeadlineLock(const DeadlineLock&) = delete;
    DeadlineLock& operator=(const DeadlineLock&) = delete;
    bool OwnsLock() const { return m_owns; }

private:
    DeadlineMutex& m_mutex;
    const bool m_owns;
};

}  // namespace qv::transport
