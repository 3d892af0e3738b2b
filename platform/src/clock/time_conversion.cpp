// FILETIME <-> SYSTEMTIME over the proleptic Gregorian calendar.
#include <chrono>

#include "win/clock.h"

namespace {

namespace chr = std::chrono;

// Converts between a count of 100 ns units since 1601 and calendar fields by splitting off whole
// days, which the chrono calendar turns into a date or back, and handling the time of day with
// plain division. Both directions check their input before writing, so a failed call sets the last
// error and leaves the output untouched. Neither depends on the clock's mode or on a time zone.
constexpr std::uint64_t k100nsPerDay = 864'000'000'000ULL;
constexpr std::uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;
constexpr chr::sys_days kEpoch1601 = chr::sys_days(chr::year(1601) / chr::January / 1);

BOOL Fail() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    if (!fileTime || !systemTime) return Fail();
    const std::uint64_t value = (static_cast<std::uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    // Values with the top bit set are refused.
    if (value > kMaxFileTime) return Fail();
    // 900,000,000,000 is one day of 864,000,000,000 plus 36,000,000,000, which gives 2 January
    // 1601, 01:00.
    const chr::sys_days day = kEpoch1601 + chr::days(static_cast<std::int64_t>(value / k100nsPerDay));
    const chr::year_month_day ymd(day);
    std::uint64_t rest = value % k100nsPerDay;
    SYSTEMTIME out;
    out.wYear = static_cast<WORD>(static_cast<int>(ymd.year()));
    out.wMonth = static_cast<WORD>(static_cast<unsigned>(ymd.month()));
    out.wDay = static_cast<WORD>(static_cast<unsigned>(ymd.day()));
    // c_encoding counts from Sunday as 0, as wDayOfWeek does.
    out.wDayOfWeek = static_cast<WORD>(chr::weekday(day).c_encoding());
    out.wHour = static_cast<WORD>(rest / 36'000'000'000ULL);
    rest %= 36'000'000'000ULL;
    out.wMinute = static_cast<WORD>(rest / 600'000'000ULL);
    rest %= 600'000'000ULL;
    out.wSecond = static_cast<WORD>(rest / 10'000'000ULL);
    rest %= 10'000'000ULL;
    // What is left below a millisecond is dropped, so a round trip can lose up to 9,999 units.
    out.wMilliseconds = static_cast<WORD>(rest / 10'000ULL);
    *systemTime = out;
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
    if (!systemTime || !fileTime) return Fail();
    const SYSTEMTIME& st = *systemTime;
    // The lower bound keeps the day count from going negative; the upper one keeps the result
    // within kMaxFileTime. wDayOfWeek is not checked or used.
    if (st.wYear < 1601 || st.wYear > 30827) return Fail();
    const chr::year_month_day ymd(chr::year(st.wYear), chr::month(st.wMonth), chr::day(st.wDay));
    // ok() knows the month lengths and leap years, so 30 February fails. A leap second (60) is
    // refused too.
    if (!ymd.ok() || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999) return Fail();
    const auto days = static_cast<std::uint64_t>((chr::sys_days(ymd) - kEpoch1601).count());
    const std::uint64_t value = days * k100nsPerDay + st.wHour * 36'000'000'000ULL + st.wMinute * 600'000'000ULL +
                                st.wSecond * 10'000'000ULL + st.wMilliseconds * 10'000ULL;
    fileTime->dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    fileTime->dwHighDateTime = static_cast<DWORD>(value >> 32);
    return TRUE;
}
