/*
 * Checks that the Windows time calls agree with whichever clock is in force. A ManualClock takes
 * over for as long as the object lives: tick counts, the performance counter, dates and sleeping
 * threads then stand still until the test moves them. Once it is destroyed the real clock is back,
 * which the real clock test relies on. The scaled clock is chosen through the environment, so its
 * test runs in a child process. Join and Split turn a FILETIME into one 64-bit number and back, so
 * that times can be compared and subtracted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "win/clock.h"
#include "win/kernel.h"
#include "win/message.h"
#include "win/detail/clock_wait.h"

namespace {

using qv::clock::ManualClock;

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
ULONGLONG Join(const FILETIME& ft) { return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME Split(ULONGLONG value) {
    FILETIME ft;
    ft.dwLowDateTime = DWORD(value);
    ft.dwHighDateTime = DWORD(value >> 32);
    return ft;
}

// Compares the day of the week as well, so a right date with a wrong weekday counts as different.
bool SameFields(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wDayOfWeek == b.wDayOfWeek &&
           a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond &&
           a.wMilliseconds == b.wMilliseconds;
}

TEST(TimeConversion, FileTimeAndSystemTimeRoundTrip) {
    // A FILETIME counts units of 100 ns from 1 January 1601, so 0 is that day and
    // 116444736000000000 is 1 January 1970. Ten thousand units make a millisecond, the finest a
    // SYSTEMTIME holds; the values are whole milliseconds so that nothing is lost on the way back.
    static const struct {
        ULONGLONG fileTime;
        SYSTEMTIME fields;  // year, month, day of week, day, h, m, s, ms
    } cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {116444736000000000ULL, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {133536836967890000ULL, {2024, 2, 4, 29, 12, 34, 56, 789}},  // leap day
        {126227807999990000ULL, {2000, 12, 0, 31, 23, 59, 59, 999}},
        {0x7FFFFFFFFFFFFFFFULL - 0x7FFFFFFFFFFFFFFFULL % 10000, {30828, 9, 4, 14, 2, 48, 5, 477}},
    };
    for (const auto& c : cases) {
        const FILETIME ft = Split(c.fileTime);
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << c.fileTime;
        EXPECT_TRUE(SameFields(st, c.fields)) << c.fileTime << " -> " << st.wYear << "-" << st.wMonth << "-"
                                              << st.wDay << " dow " << st.wDayOfWeek;
        if (c.fields.wYear > 30827) continue;  // readable, but outside what SystemTimeToFileTime takes
        FILETIME back;
        // Starts from the table's fields, not from the st just computed, so each direction is
        // checked on its own.
        ASSERT_TRUE(SystemTimeToFileTime(&c.fields, &back));
        EXPECT_EQ(Join(back), c.fileTime);
    }
}

TEST(TimeConversion, RejectsFieldsOutsideTheCalendar) {
    // Each case breaks one rule: a year before 1601 or after 30827, month 13 or 0, 29 February in
    // a common year, 31 April, day 0, and then hour, minute, second and millisecond one past their
    // last value.
    static const SYSTEMTIME cases[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0},  {30828, 1, 0, 1, 0, 0, 0, 0}, {2023, 13, 0, 1, 0, 0, 0, 0},
        {2023, 0, 0, 1, 0, 0, 0, 0},    {2023, 2, 0, 29, 0, 0, 0, 0},  {2024, 4, 0, 31, 0, 0, 0, 0},
        {2024, 1, 0, 0, 0, 0, 0, 0},    {2024, 1, 0, 1, 24, 0, 0, 0},  {2024, 1, 0, 1, 0, 60, 0, 0},
        {2024, 1, 0, 1, 0, 0, 60, 0},   {2024, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const auto& c : cases) {
        FILETIME ft;
        // Cleared first, so that the error found afterwards comes from this call and not from the
        // case before.
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&c, &ft)) << c.wYear << "-" << c.wMonth << "-" << c.wDay;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The first value with the top bit set, one past the largest that FileTimeToSystemTime
    // accepts.
    const FILETIME tooLarge = Split(0x8000000000000000ULL);
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(ScaleFactor, ParsesOnlyPositiveNumbers) {
    // Refused text gives 1, the same as no text, so a bad setting leaves the speed unchanged.
    // "10x" and " 10" show that the whole string has to be a number, with no blank before it or
    // letter after it.
    static const struct {
        const char* text;
        double factor;
    } cases[] = {
        {nullptr, 1}, {"", 1},     {"100", 100},  {"2.5", 2.5}, {"0.5", 0.5}, {"1000000", 1e6},
        {"0", 1},     {"-3", 1},   {"abc", 1},    {"10x", 1},   {" 10", 1},   {"1e7", 1},
        {"nan", 1},   {"inf", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::clock::ParseScaleFactor(c.text), c.factor) << (c.text ? c.text : "(null)");
}

TEST(ManualClock, StandsStillUntilAdvanced) {
    ManualClock::Start start;
    start.tickCount = 5000;
    ManualClock clock(start);
    // Constructing the clock is enough to install it: the Windows calls below take no clock and
    // still read this one.
    EXPECT_EQ(qv::clock::CurrentMode(), qv::clock::Mode::Manual);
    EXPECT_EQ(GetTickCount64(), 5000u);
    EXPECT_EQ(GetTickCount(), 5000u);
    clock.Advance(250);
    EXPECT_EQ(GetTickCount64(), 5250u);
    clock.AdvanceTo(6000);
    EXPECT_EQ(clock.TickCount(), 6000u);
    clock.AdvanceTo(10);  // the past: nothing happens
    EXPECT_EQ(GetTickCount64(), 6000u);

    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    QueryPerformanceCounter(&before);
    clock.Advance(5);
    QueryPerformanceCounter(&after);
    // At 10,000,000 counts a second, a millisecond is 10,000 counts, so 5 ms make 50,000.
    EXPECT_EQ(after.QuadPart - before.QuadPart, 50'000);
}

TEST(ManualClock, TickCountWrapsAt32Bits) {
    ManualClock::Start start;
    // The start is 0xFFFFFFF5. Adding 20 gives 0x100000009, of which GetTickCount keeps the low 32
    // bits, 9, while GetTickCount64 keeps the whole value.
    start.tickCount = 0xFFFFFFFFull - 10;
    ManualClock clock(start);
    clock.Advance(20);
    EXPECT_EQ(GetTickCount(), 9u);
    EXPECT_EQ(GetTickCount64(), 0x100000009ull);
}

TEST(ManualClock, LocalTimeStartsAtTheSetDate) {
    ManualClock::Start start;
    start.localTime = SYSTEMTIME{2023, 12, 0, 31, 23, 59, 30, 0};
    // Local time is 120 minutes ahead of UTC, so 23:59:30 on the local clock is 21:59:30 in UTC.
    start.utcOffsetMinutes = 120;
    ManualClock clock(start);

    SYSTEMTIME local, utc;
    GetLocalTime(&local);
    EXPECT_TRUE(SameFields(local, SYSTEMTIME{2023, 12, 0, 31, 23, 59, 30, 0}));
    GetSystemTime(&utc);
    EXPECT_TRUE(SameFields(utc, SYSTEMTIME{2023, 12, 0, 31, 21, 59, 30, 0}));

    // 45 seconds from 23:59:30 cross midnight and the year's end to 00:00:15 on 1 January 2024.
    // The weekday has to move too, from Sunday (0) to Monday (1).
    clock.Advance(45'000);
    GetLocalTime(&local);
    EXPECT_TRUE(SameFields(local, SYSTEMTIME{2024, 1, 1, 1, 0, 0, 15, 0}));

    FILETIME utcNow, localNow;
    GetSystemTimeAsFileTime(&utcNow);
    ASSERT_TRUE(FileTimeToLocalFileTime(&utcNow, &localNow));
    EXPECT_EQ(Join(localNow) - Join(utcNow), 120ull * 60 * 10'000'000);

    clock.SetLocalTime(SYSTEMTIME{2025, 6, 0, 1, 8, 0, 0, 0});
    GetLocalTime(&local);
    EXPECT_TRUE(SameFields(local, SYSTEMTIME{2025, 6, 0, 1, 8, 0, 0, 0}));
}

TEST(ManualClock, SleepEndsOnlyWhenAdvancedPastItsDeadline) {
    ManualClock clock;
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Sleep(1000);
        woke = true;
    });
    // The sleeper must be parked before time moves. Were the clock advanced first, the deadline
    // would be counted from the later time and the last millisecond would not reach it.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(999);
    EXPECT_EQ(clock.WaiterCount(), 1u);
    EXPECT_FALSE(woke);
    clock.Advance(1);
    EXPECT_EQ(clock.WaiterCount(), 0u);  // counted out as soon as Advance returns
    // The waiter count can drop before the sleeper has stored its flag, so woke is read after the
    // join.
    sleeper.join();
    EXPECT_TRUE(woke);
}

// Each wake-up is handed over while the waiter is parked on the manual clock,
// and the waiter parks again at once: a wake-up that finished its book-keeping
// after that second park took the waiter off the clock, which then could not
// wake it any more.
TEST(ManualClock, AWakeUpNeverTakesALaterParkOffTheClock) {
    ManualClock clock;
    auto parker = std::make_shared<qv::clock::detail::Parker>();
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        while (!stop) {
            // The clock is never advanced here, so the hour does not run out and each wake-up
            // comes from Unpark.
            auto hour = qv::clock::detail::Deadline::AfterMilliseconds(3'600'000);
            parker->Park(hour);
        }
    });
    int lostAt = -1;
    // The fault depends on how the two threads interleave, hence the many rounds. lostAt keeps the
    // first round in which the waiter did not show up on the clock within 10 seconds, and ends the
    // loop.
    for (int round = 0; round < 3000 && lostAt < 0; ++round) {
        if (!clock.WaitForWaiters(1, std::chrono::seconds(10))) lostAt = round;
        parker->Unpark();
    }
    // Set before the last Unpark, so that the woken waiter sees it and leaves its loop instead of
    // parking again.
    stop = true;
    parker->Unpark();
    waiter.join();
    EXPECT_EQ(lostAt, -1) << "the waiter was parked but no longer on the clock";
}

// Nobody advances this clock, so a Sleep(0) that waited on it would hang the test.
TEST(ManualClock, SleepZeroOnlyYields) {
    ManualClock clock;
    Sleep(0);
    EXPECT_EQ(clock.WaiterCount(), 0u);
}

TEST(ManualClock, ChangingTheClockRestartsADeadline) {
    // Lives outside the block so that it outlasts the first clock. After 400 of 1000 ms, 600
    // remain; under the second clock, which starts at tick 42, the full 1000 ms count again, since
    // ticks of different clocks cannot be compared.
    std::optional<qv::clock::detail::Deadline> deadline;
    {
        ManualClock first;
        deadline = qv::clock::detail::Deadline::AfterMilliseconds(1000);
        first.Advance(400);
        EXPECT_EQ(deadline->Remaining(), std::chrono::milliseconds(600));
    }
    ManualClock::Start start;
    start.tickCount = 42;
    ManualClock second(start);
    EXPECT_EQ(deadline->Remaining(), std::chrono::milliseconds(1000));
    EXPECT_FALSE(deadline->HasPassed());
    second.Advance(1000);
    EXPECT_TRUE(deadline->HasPassed());
}

TEST(RealClock, FollowsTheMachine) {
    ASSERT_EQ(qv::clock::CurrentMode(), qv::clock::Mode::Real);
    const ULONGLONG first = GetTickCount64();
    EXPECT_GE(GetTickCount64(), first);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Moves the origin from 1601 to 1970 and turns 100 ns units into seconds, to match std::time.
    const ULONGLONG unixSeconds = (Join(now) - 116444736000000000ULL) / 10'000'000;
    const auto machine = static_cast<ULONGLONG>(std::time(nullptr));
    // The values are unsigned, so the smaller is taken from the larger. Two seconds are allowed
    // because the two clocks are read at different moments.
    EXPECT_LE(unixSeconds > machine ? unixSeconds - machine : machine - unixSeconds, 2u);
    Sleep(1);  // returns: real time passes by itself
}

TEST(ScaledClock, SixtySecondsPassQuickly) {
    // The variable is set for the child alone. At a scale of 1000, its three waits of 60 s need
    // about 0.18 s of real time.
    qv::test::ChildProcess child(QV_KERNEL_HELPER, {"scaled-clock"}, {"QV_CLOCK_SCALE=1000"});
    ASSERT_TRUE(child.IsRunning());
    auto line = child.ReadLine(std::chrono::seconds(60));
    ASSERT_TRUE(line);
    std::istringstream fields(*line);
    std::string mode;
    unsigned long long seamMs = 0;
    long long realMs = 0;
    unsigned wait = 0, message = 0;
    // Reads the fields in the order the helper prints them: mode, scaled time, real time, wait
    // result, message.
    fields >> mode >> seamMs >> realMs >> wait >> message;
    EXPECT_EQ(mode, "scaled");
    EXPECT_GE(seamMs, 180'000u);  // a sleep, a wait and a timer of 60 s each
    EXPECT_LT(realMs, 60'000);    // not one of them took its 60 s in real time
    EXPECT_EQ(wait, WAIT_TIMEOUT);
    EXPECT_EQ(message, WM_TIMER);
    auto status = child.Wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

}  // namespace
