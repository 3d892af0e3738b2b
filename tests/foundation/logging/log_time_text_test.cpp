#include <gtest/gtest.h>

#include <string>

#include "logging/log_time_text.h"

namespace {

TEST(LogTimeText, PicturesOfARecordTime) {
    SYSTEMTIME t;
    t.wYear = 2025;
    t.wMonth = 3;
    t.wDay = 7;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 4;
    t.wMilliseconds = 42;
    qv::log::RecordTimeText text;
    qv::log::FormatRecordTime(t, text);
    EXPECT_EQ(std::u16string(text.dateWithYear), u"Mar 07 25 ");
    EXPECT_EQ(std::u16string(text.date), u"Mar 07 ");
    EXPECT_EQ(std::u16string(text.time), u"09:05:04");
    EXPECT_EQ(text.milliseconds, 42);
}

TEST(LogTimeText, AnEmptySlotGivesEmptyTexts) {
    qv::log::RecordTimeText text;
    qv::log::FormatRecordTime(SYSTEMTIME(), text);
    EXPECT_EQ(std::u16string(text.dateWithYear), u"");
    EXPECT_EQ(std::u16string(text.date), u"");
    EXPECT_EQ(std::u16string(text.time), u"00:00:00");  // midnight is a valid time
}

}  // namespace
