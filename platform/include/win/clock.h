// The clock seam: the one source of time for the whole layer. Tick counts,
// time of day, Sleep, every timed wait and every timer read it.
//
// Three modes:
//  - real (default): the machine's monotonic and wall clocks;
//  - scaled: QV_CLOCK_SCALE=<factor> in the environment (read once, at first
//    use) makes time pass <factor> times faster: tick counts, time of day and
//    the performance counter run fast, and a 60-second wait or timer ends
//    after 60/<factor> real seconds. Programs keep their logic unchanged.
//    Each process's scaled time starts from the real time of its first use,
//    so processes started a second apart disagree by (factor - 1) seconds;
//  - manual: while a qv::clock::ManualClock exists, time stands still and
//    moves only when the test advances it.
//
// Every function here is thread-safe.
#pragma once

#include <chrono>
#include <cstddef>

#include "win/types.h"

// --- Windows time functions -------------------------------------------------

// Milliseconds since an arbitrary start (the machine's boot in real mode);
// GetTickCount wraps after 49.7 days as on Windows.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Sleep(0) yields the processor; Sleep(n) blocks for n milliseconds of seam
// time (on the manual clock: until the test advances n ms); INFINITE blocks
// for good.
void Sleep(DWORD milliseconds);

void GetSystemTime(SYSTEMTIME* utc);
void GetLocalTime(SYSTEMTIME* local);
void GetSystemTimeAsFileTime(FILETIME* utc);

// Conversions between the 100 ns count since 1601-01-01 and calendar fields.
// Both fail with ERROR_INVALID_PARAMETER for values out of the Windows range
// (FILETIME above 0x7FFFFFFFFFFFFFFF, years outside 1601..30827, bad fields).
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// Applies the current offset of local time (as Windows does, not the offset
// in force at the given date).
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);

// A 10 MHz counter of seam time.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

namespace qv::clock {

// Environment variable that selects the scaled mode.
inline constexpr const char* kScaleVariable = "QV_CLOCK_SCALE";

enum class Mode { Real, Scaled, Manual };

Mode CurrentMode();

// The factor of the scaled mode, 1 in the other modes.
double ScaleFactor();

// Reads a scale factor as given in kScaleVariable: a positive decimal number
// up to 1e6. Returns 1 (real time) for a missing, empty or invalid text.
double ParseScaleFactor(const char* text);

// Manual time for unit tests. While the object lives, time moves only through
// Advance/AdvanceTo: a Sleep or timed wait blocks until the clock passes its
// deadline (or, for a wait, until its object is signalled); timers fire only
// when advanced past. At most one ManualClock exists at a time.
//
// Creating or destroying the clock restarts every timed wait in progress with
// its full timeout in the new time base (a wait never ends early because the
// clock changed). Waits already blocked in real time when the clock is
// created see it when they next wake.
//
// All members are thread-safe; Advance is meant for the test's thread.
class ManualClock {
public:
    struct Start {
        ULONGLONG tickCount = 86'400'000;  // one day after "boot"
        // Local date and time of day at creation; wDayOfWeek is ignored.
        SYSTEMTIME localTime{2024, 5, 0, 14, 10, 0, 0, 0};
        // Local time minus UTC, fixed while the clock lives.
        LONG utcOffsetMinutes = 0;
    };

    ManualClock();
    explicit ManualClock(const Start& start);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Moves time forward and wakes every sleeper, wait and timer whose
    // deadline is reached. When Advance returns, those waiters no longer
    // count in WaiterCount.
    void Advance(std::chrono::milliseconds by);
    void Advance(DWORD milliseconds) { Advance(std::chrono::milliseconds(milliseconds)); }
    // Moves to an absolute tick count; a tick in the past does nothing.
    void AdvanceTo(ULONGLONG tickCount);

    // Sets the local time of day without moving the tick count.
    void SetLocalTime(const SYSTEMTIME& local);

    ULONGLONG TickCount() const;

    // Number of threads blocked in a Sleep or a wait with a finite deadline.
    std::size_t WaiterCount() const;
    // Waits until at least `count` threads are blocked in such a wait; false
    // when `limit` (real time, a diagnostic bound) passes first.
    bool WaitForWaiters(std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
};

}  // namespace qv::clock
