// The Windows time functions over the seam.
#include <sched.h>

#include "clock_state.h"

using namespace qv::clock::detail;

namespace {

// Puts the Windows time calls on top of the clock's own readings, so they follow manual and scaled
// time without knowing about either. Monotonic nanoseconds feed the tick and performance counters,
// wall time feeds the system and local time, and Sleep parks the thread until a deadline on the
// same clock.
std::uint64_t Join(const FILETIME& ft) {
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME Split(std::uint64_t value) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

void FieldsOf(std::uint64_t value100ns, SYSTEMTIME* out) {
    const FILETIME ft = Split(value100ns);
    ::FileTimeToSystemTime(&ft, out);
}

}  // namespace

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(MonotonicNowNs() / kNsPerMs); }

// Keeps the low 32 bits, so it wraps to 0 after about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        ::sched_yield();
        return;
    }
    // Park may return before the deadline, for example when a manual clock is destroyed, so the
    // loop asks the deadline itself. The parker is shared because the manual registry holds shared
    // pointers.
    auto parker = std::make_shared<Parker>();
    Deadline deadline = Deadline::AfterMilliseconds(milliseconds);
    while (!deadline.HasPassed()) parker->Park(deadline);
}

void GetSystemTimeAsFileTime(FILETIME* utc) {
    if (utc) *utc = Split(WallNow100ns());
}

void GetSystemTime(SYSTEMTIME* utc) {
    if (utc) FieldsOf(WallNow100ns(), utc);
}

void GetLocalTime(SYSTEMTIME* local) {
    // A negative offset wraps in the unsigned addition and so subtracts.
    if (local) FieldsOf(WallNow100ns() + static_cast<std::uint64_t>(LocalOffset100ns()), local);
}

// Applies the offset in force now, not the one at the given time, so a summer date converted in
// winter gets the winter offset.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    if (!utc || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *local = Split(Join(*utc) + static_cast<std::uint64_t>(LocalOffset100ns()));
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Counts 100 ns units to match the frequency of 10,000,000 per second given below: a
    // difference of 5,000,000 is half a second.
    count->QuadPart = MonotonicNowNs() / kNsPer100ns;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = 10'000'000;
    return TRUE;
}
