// Waiting on the clock seam, for the areas of the layer that block: kernel
// waits, message loops, timers. Nothing outside the layer includes this.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "win/types.h"

namespace qv::clock::detail {

// Seam time. Monotonic nanoseconds; in real mode the machine's monotonic
// clock. Thread-safe.
std::int64_t MonotonicNowNs();
// Seam time as of the machine's last clock tick (a few ms), never ahead of
// MonotonicNowNs and much cheaper to read in real mode: for time stamps that
// Windows takes from its own coarse tick, such as a posted message's time.
// The manual and scaled modes read MonotonicNowNs. Thread-safe.
std::int64_t CoarseMonotonicNowNs();
// UTC in 100 ns units since 1601-01-01 (FILETIME). Thread-safe.
std::uint64_t WallNow100ns();
// Local time minus UTC, in 100 ns units, as in force now. Thread-safe.
std::int64_t LocalOffset100ns();
// Changes whenever a ManualClock starts or ends. Thread-safe.
std::uint64_t Generation();

// A point in seam time. A deadline made before the clock changed mode
// (ManualClock created or destroyed) is restarted with its full length in the
// new time base, so a wait never ends early or stalls because of the change.
// Not thread-safe: each waiter keeps its own.
class Deadline {
public:
    static Deadline Never();
    static Deadline After(std::chrono::nanoseconds length);
    // INFINITE gives Never.
    static Deadline AfterMilliseconds(DWORD milliseconds);

    bool IsInfinite() const { return infinite_; }
    bool HasPassed();
    // Seam time left, zero once passed; nanoseconds::max() for Never.
    std::chrono::nanoseconds Remaining();
    // Moves the deadline into the current time base when the clock changed.
    void Refresh();
    // Seam time of the deadline (after Refresh); meaningless for Never.
    std::int64_t AtNs() const { return atNs_; }
    // True when this deadline comes strictly before `other` (Never is last).
    bool IsBefore(Deadline& other);

private:
    std::uint64_t generation_ = 0;
    std::int64_t atNs_ = 0;
    std::int64_t lengthNs_ = 0;
    bool infinite_ = true;
};

// One blocked thread's wake-up point. Park is called only by its own thread;
// Unpark by anyone. A permit given while the thread is not parked is kept,
// so an Unpark between a waiter's last check and its Park is never lost;
// spurious returns happen and callers re-check their condition.
class Parker : public std::enable_shared_from_this<Parker> {
public:
    // Thread-safe.
    void Unpark();

    // Returns after an Unpark, when `deadline` passes, or after `realPoll` of
    // real time (for conditions the layer can only poll, such as another
    // process's lock). On the manual clock, a finite deadline counts this
    // thread in ManualClock::WaiterCount until it returns.
    void Park(Deadline& deadline, std::optional<std::chrono::milliseconds> realPoll = std::nullopt);

private:
    friend struct ManualRegistryAccess;
    void GiveWakePermit();

    std::mutex lock_;
    std::condition_variable wake_;
    bool permit_ = false;
    // Guarded by the clock's lock: registered as a manual-clock waiter.
    bool registered_ = false;
    std::int64_t manualDeadlineNs_ = 0;
};

}  // namespace qv::clock::detail
