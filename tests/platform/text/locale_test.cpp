/*
 * Checks how dates and times are turned into text by a picture string or, when that is null, by
 * flags. One helper builds the input time, and two others turn a returned count and buffer into a
 * string, giving "<failed>" when the call returns 0, so a failure appears as a plain text
 * mismatch. The test of sizes and failures mostly bypasses those two, because it needs the raw
 * count and the last error.
 */
#include <gtest/gtest.h>

#include "win/locale.h"
#include "win/utf.h"

namespace {

// Fields are stored unchecked, which lets the failure cases pass 29 February 2023 or hour 24.
SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms = 0) {
    SYSTEMTIME t;
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = ms;
    t.wDayOfWeek = 6;  // deliberately wrong: the calls work it out themselves
    return t;
}

// The count includes the terminator, hence n - 1: "Mar 05 24" returns 10 and yields 9 characters.
std::u16string Date(const SYSTEMTIME& t, const char16_t* picture, DWORD flags = 0) {
    char16_t buffer[80];
    const int n = GetDateFormatW(LOCALE_SYSTEM_DEFAULT, flags, &t, picture, buffer, 80);
    return n > 0 ? std::u16string(buffer, n - 1) : u"<failed>";
}

// Uses the user default locale where Date uses the system default, so both ids are exercised.
std::u16string Time(const SYSTEMTIME& t, const char16_t* picture, DWORD flags = 0) {
    char16_t buffer[80];
    const int n = GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &t, picture, buffer, 80);
    return n > 0 ? std::u16string(buffer, n - 1) : u"<failed>";
}

TEST(DateFormat, Pictures) {
    // A one-digit day and month keep the padded and unpadded forms apart: "d" gives 5, "dd" gives
    // 05.
    const SYSTEMTIME t = At(2024, 3, 5, 14, 7, 9);
    // The length of a run of letters selects the form. Quoted text is copied, and a doubled quote
    // gives one quote inside or outside quotes: d''M becomes 5'3. With a null picture, flags 0
    // gives the same text as DATE_SHORTDATE.
    static const struct {
        const char16_t* picture;
        DWORD flags;
        std::u16string text;
    } cases[] = {
        {u"MMM dd yy", 0, u"Mar 05 24"},
        {u"MMM dd ", 0, u"Mar 05 "},
        {u"d dd ddd dddd", 0, u"5 05 Tue Tuesday"},
        {u"M MM MMM MMMM", 0, u"3 03 Mar March"},
        {u"y yy yyyy", 0, u"24 24 2024"},
        {u"'Day' d 'of' MMMM", 0, u"Day 5 of March"},
        {u"d''M 'it''s'", 0, u"5'3 it's"},
        {u"yyyy-MM-dd HH:mm", 0, u"2024-03-05 HH:mm"},  // time pictures are text here
        {u"'unterminated", 0, u"unterminated"},
        {nullptr, 0, u"3/5/2024"},
        {nullptr, DATE_SHORTDATE, u"3/5/2024"},
        {nullptr, DATE_LONGDATE, u"Tuesday, March 5, 2024"},
        {nullptr, DATE_YEARMONTH, u"March 2024"},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::ToUtf8(Date(t, c.picture, c.flags)), qv::ToUtf8(c.text));
    // Weekdays at a leap day and at both ends of a year. The last two are not Saturdays, so they
    // would fail if the stored wDayOfWeek were used.
    EXPECT_EQ(Date(At(2005, 1, 1, 0, 0, 0), u"dddd yy"), u"Saturday 05");
    EXPECT_EQ(Date(At(2000, 2, 29, 0, 0, 0), u"ddd MMM d"), u"Tue Feb 29");
    EXPECT_EQ(Date(At(1999, 12, 31, 0, 0, 0), u"MMMM dddd"), u"December Friday");
}

TEST(TimeFormat, Pictures) {
    // The 12-hour forms have two edges: hour 0 prints as 12 AM and hour 12 as 12 PM, while 14
    // becomes 2. A single "t" prints just the first letter of the marker.
    static const struct {
        SYSTEMTIME time;
        const char16_t* picture;
        DWORD flags;
        std::u16string text;
    } cases[] = {
        {At(2024, 3, 5, 14, 7, 9), u"HH:mm:ss", 0, u"14:07:09"},
        {At(2024, 3, 5, 14, 7, 9), u"HH:mm:ss ", 0, u"14:07:09 "},
        {At(2024, 3, 5, 14, 7, 9), u"H h hh m s t tt", 0, u"14 2 02 7 9 P PM"},
        {At(2024, 3, 5, 0, 0, 0), u"h:mm tt", 0, u"12:00 AM"},
        {At(2024, 3, 5, 12, 30, 0), u"hh:mm tt", 0, u"12:30 PM"},
        {At(2024, 3, 5, 9, 5, 3), u"'at' H'h'mm dd", 0, u"at 9h05 dd"},  // date pictures are text here
        {At(2024, 3, 5, 9, 5, 3), nullptr, 0, u"9:05:03 AM"},
        {At(2024, 3, 5, 21, 5, 3), nullptr, TIME_NOSECONDS, u"9:05 PM"},
        {At(2024, 3, 5, 21, 5, 3), nullptr, TIME_NOMINUTESORSECONDS, u"9 PM"},
        {At(2024, 3, 5, 21, 5, 3), nullptr, TIME_FORCE24HOURFORMAT, u"21:05:03"},
        {At(2024, 3, 5, 21, 5, 3), nullptr, TIME_NOTIMEMARKER, u"9:05:03"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::ToUtf8(Time(c.time, c.picture, c.flags)), qv::ToUtf8(c.text))
            << (c.picture ? qv::ToUtf8(c.picture) : "(null)");
}

TEST(DateTimeFormat, SizesAndFailures) {
    const SYSTEMTIME t = At(2024, 3, 5, 14, 7, 9);
    // With size 0 the call only measures: nine characters and the terminator make 10.
    EXPECT_EQ(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &t, u"MMM dd yy", nullptr, 0), 10);
    EXPECT_EQ(GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &t, u"HH:mm:ss", nullptr, 0), 9);
    char16_t exact[10];
    EXPECT_EQ(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &t, u"MMM dd yy", exact, 10), 10);
    EXPECT_EQ(std::u16string(exact), u"Mar 05 24");

    // The first two sizes are one unit short of what the text needs. A flag that picks a format is
    // refused beside a picture, and so are two such flags together. Year 1600 lies just before
    // 1601, where Windows system times begin.
    static const struct {
        bool date;
        LCID locale;
        DWORD flags;
        SYSTEMTIME time;
        const char16_t* picture;
        int size;
        DWORD error;
    } cases[] = {
        {true, LOCALE_SYSTEM_DEFAULT, 0, t, u"MMM dd yy", 9, ERROR_INSUFFICIENT_BUFFER},
        {false, LOCALE_SYSTEM_DEFAULT, 0, t, u"HH:mm:ss", 8, ERROR_INSUFFICIENT_BUFFER},
        {true, LOCALE_SYSTEM_DEFAULT, 0, t, u"d", -1, ERROR_INVALID_PARAMETER},
        {true, 0x0407, 0, t, u"d", 20, ERROR_INVALID_PARAMETER},
        {true, LOCALE_SYSTEM_DEFAULT, DATE_LONGDATE, t, u"d", 20, ERROR_INVALID_FLAGS},
        {true, LOCALE_SYSTEM_DEFAULT, DATE_LONGDATE | DATE_SHORTDATE, t, nullptr, 20, ERROR_INVALID_FLAGS},
        {true, LOCALE_SYSTEM_DEFAULT, 0, At(2023, 2, 29, 0, 0, 0), u"d", 20, ERROR_INVALID_PARAMETER},
        {true, LOCALE_SYSTEM_DEFAULT, 0, At(2024, 13, 1, 0, 0, 0), u"d", 20, ERROR_INVALID_PARAMETER},
        {true, LOCALE_SYSTEM_DEFAULT, 0, At(1600, 1, 1, 0, 0, 0), u"d", 20, ERROR_INVALID_PARAMETER},
        {false, LOCALE_SYSTEM_DEFAULT, 0, At(2024, 1, 1, 24, 0, 0), u"H", 20, ERROR_INVALID_PARAMETER},
        {false, LOCALE_SYSTEM_DEFAULT, 0, At(2024, 1, 1, 0, 60, 0), u"H", 20, ERROR_INVALID_PARAMETER},
        {false, LOCALE_SYSTEM_DEFAULT, 0x10, t, nullptr, 20, ERROR_INVALID_FLAGS},
    };
    for (const auto& c : cases) {
        char16_t buffer[20];
        // Cleared for each row, so an error left by the previous row can't satisfy the check.
        SetLastError(0);
        const int n = c.date ? GetDateFormatW(c.locale, c.flags, &c.time, c.picture, buffer, c.size)
                             : GetTimeFormatW(c.locale, c.flags, &c.time, c.picture, buffer, c.size);
        EXPECT_EQ(n, 0) << c.error;
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The time picture ignores the date, so an unset date is fine there.
    SYSTEMTIME onlyTime = At(0, 0, 0, 1, 2, 3);
    EXPECT_EQ(Time(onlyTime, u"HH:mm:ss"), u"01:02:03");
}

}  // namespace
