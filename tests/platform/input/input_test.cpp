// Cursor position and the time of the last input.
#include <gtest/gtest.h>

#include "win/clock.h"
#include "win/desktop.h"
#include "win/input.h"

namespace {

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::desktop::ResetSettings();
        qv::input::ResetInputState();
    }
    void TearDown() override { qv::input::ResetInputState(); }
    qv::clock::ManualClock clock_;
};

TEST_F(InputTest, LastInputIsTheTickOfTheLastInjectedInput) {
    LASTINPUTINFO info;
    ASSERT_TRUE(GetLastInputInfo(&info));
    const DWORD start = info.dwTime;
    EXPECT_EQ(start, GetTickCount());

    clock_.Advance(900001);
    ASSERT_TRUE(GetLastInputInfo(&info));
    EXPECT_EQ(GetTickCount() - info.dwTime, 900001u) << "no input: the idle time grows";

    qv::input::NoteUserInput();
    ASSERT_TRUE(GetLastInputInfo(&info));
    EXPECT_EQ(info.dwTime, GetTickCount());
}

TEST_F(InputTest, AProgramMovingTheCursorIsNoInput) {
    LASTINPUTINFO before;
    ASSERT_TRUE(GetLastInputInfo(&before));
    clock_.Advance(5000);
    ASSERT_TRUE(SetCursorPos(10, 10));
    LASTINPUTINFO after;
    ASSERT_TRUE(GetLastInputInfo(&after));
    EXPECT_EQ(after.dwTime, before.dwTime);
}

TEST_F(InputTest, BadRecordsAreRefused) {
    LASTINPUTINFO wrong;
    wrong.cbSize = 4;
    for (PLASTINPUTINFO record : {static_cast<PLASTINPUTINFO>(nullptr), &wrong}) {
        SetLastError(0);
        EXPECT_FALSE(GetLastInputInfo(record));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(GetCursorPos(nullptr));
}

TEST_F(InputTest, TheCursorStaysOnTheScreen) {
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, 960);
    EXPECT_EQ(p.y, 540);
    static const struct {
        int x, y;
        LONG ex, ey;
    } cases[] = {
        {100, 200, 100, 200},
        {-5, 10, 0, 10},
        {5000, 5000, 1919, 1079},
        {1919, 0, 1919, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SetCursorPos(c.x, c.y));
        ASSERT_TRUE(GetCursorPos(&p));
        EXPECT_EQ(p.x, c.ex) << c.x;
        EXPECT_EQ(p.y, c.ey) << c.y;
    }
}

}  // namespace
