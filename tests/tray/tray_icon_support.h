// Lets the main thread's Sleep pass on the manual clock while the window
// retries adding its icon: each time one more thread than at the start
// sleeps, time moves on by `step`.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "win/clock.h"

namespace qvtraytest {

class SleepDriver {
public:
    SleepDriver(qv::clock::ManualClock& clock, DWORD step)
        : m_clock(clock), m_baseline(clock.WaiterCount()), m_thread([this, step] {
              while (!m_stop.load()) {
                  if (m_clock.WaitForWaiters(m_baseline + 1, std::chrono::milliseconds(20))) m_clock.Advance(step);
              }
          }) {}
    ~SleepDriver() {
        m_stop.store(true);
        m_thread.join();
    }
    SleepDriver(const SleepDriver&) = delete;
    SleepDriver& operator=(const SleepDriver&) = delete;

private:
    qv::clock::ManualClock& m_clock;
    std::size_t m_baseline;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace qvtraytest
