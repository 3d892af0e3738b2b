/*
 * Checks that a record's SYSTEMTIME becomes the fixed date and time texts of a log line, and that
 * caching them changes nothing. Two tests compare FormatRecordTime with literal texts, for a
 * normal and for an all-zero time. The third passes a list of times through one RecordTimeCache
 * and through a new RecordTimeText each, so the cache carries state from step to step while the
 * reference does not.
 */
#include <gtest/gtest.h>

#include <string>

#include "logging/log_time_text.h"

namespace {

SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = ms;
    return t;
}

TEST(LogTimeText, PicturesOfARecordTime) {
    const SYSTEMTIME t = At(2025, 3, 7, 9, 5, 4, 42);
    qv::log::RecordTimeText text;
    qv::log::FormatRecordTime(t, text);
    // Both date texts end in a blank, so the time can follow directly; the milliseconds stay a
    // number.
    EXPECT_EQ(std::u16string(text.dateWithYear), u"Mar 07 25 ");
    EXPECT_EQ(std::u16string(text.date), u"Mar 07 ");
    EXPECT_EQ(std::u16string(text.time), u"09:05:04");
    EXPECT_EQ(text.milliseconds, 42);
}

TEST(LogTimeText, AnEmptySlotGivesEmptyTexts) {
    qv::log::RecordTimeText text;
    // Month 0 and day 0 make no date, so both date texts stay empty while the time is still made.
    qv::log::FormatRecordTime(SYSTEMTIME(), text);
    EXPECT_EQ(std::u16string(text.dateWithYear), u"");
    EXPECT_EQ(std::u16string(text.date), u"");
    EXPECT_EQ(std::u16string(text.time), u"00:00:00");  // midnight is a valid time
}

// The writer thread's cache gives the texts of every record as if it made
// them afresh: across seconds, days, and times the pictures refuse.
TEST(LogTimeText, CacheGivesTheTextsOfEachRecord) {
    // The order matters, since each entry meets what the cache holds from the one before: 998 to
    // 999 stays in one second, the next step changes second, day and year together, and the last
    // entry repeats a valid time after three that are no valid date or time.
    const SYSTEMTIME times[] = {
        At(2025, 12, 31, 23, 59, 59, 998), At(2025, 12, 31, 23, 59, 59, 999), At(2026, 1, 1, 0, 0, 0, 0),
        At(2026, 1, 1, 0, 0, 0, 1000),     At(2026, 1, 1, 0, 0, 0, 5),       At(2026, 1, 1, 0, 0, 1, 5),
        At(2026, 2, 30, 0, 0, 1, 5),       At(2026, 1, 1, 24, 0, 1, 5),      SYSTEMTIME(),
        At(2026, 1, 1, 0, 0, 1, 5),
    };
    qv::log::RecordTimeCache cache;
    for (const SYSTEMTIME& t : times) {
        qv::log::RecordTimeText fresh;
        qv::log::FormatRecordTime(t, fresh);
        const qv::log::RecordTimeText& cached = cache.Format(t);
        const std::string when = std::to_string(t.wYear) + "-" + std::to_string(t.wMonth) + "-" + std::to_string(t.wDay) +
                                 " " + std::to_string(t.wHour) + ":" + std::to_string(t.wSecond) + "." +
                                 std::to_string(t.wMilliseconds);
        EXPECT_EQ(std::u16string(cached.dateWithYear), std::u16string(fresh.dateWithYear)) << when;
        EXPECT_EQ(std::u16string(cached.date), std::u16string(fresh.date)) << when;
        EXPECT_EQ(std::u16string(cached.time), std::u16string(fresh.time)) << when;
        EXPECT_EQ(cached.milliseconds, fresh.milliseconds) << when;
    }
}

}  // namespace
