// The main window's icon on the manual clock: its queue served at once, and
// its Sleep passed while it retries adding the icon.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "win/clock.h"
#include "win/message.h"

namespace qvtraytest {

// Dispatches what the calling thread's queue holds now (WM_TIMER included
// when due) and gives the messages taken; never waits.
inline std::vector<UINT> DrainQueue() {
    std::vector<UINT> taken;
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        taken.push_back(message.message);
        if (message.message != WM_QUIT) ::DispatchMessageW(&message);
    }
    return taken;
}

// Each time one more thread than at the start sleeps, time moves on by `step`.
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
