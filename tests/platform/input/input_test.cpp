// Cursor position, the time of the last input, and input injected into
// windows: hit testing, capture, leave tracking, cursors, keys and power.
#include <gtest/gtest.h>

#include "message_recorder.h"
#include "win/clock.h"
#include "win/desktop.h"
#include "win/input.h"
#include "win/window.h"

namespace {

class InputTest : public ::testing::Test {
protected:
    // The input state is shared by the whole process, so it is reset both before and after each
    // test.
    void SetUp() override {
        qv::desktop::ResetSettings();
        qv::input::ResetInputState();
    }
    void TearDown() override { qv::input::ResetInputState(); }
    // Built before SetUp runs, so ticks stay put until a test calls Advance. The exact comparisons
    // with GetTickCount depend on that.
    qv::clock::ManualClock clock_;
};

TEST_F(InputTest, LastInputIsTheTickOfTheLastInjectedInput) {
    LASTINPUTINFO info;
    ASSERT_TRUE(GetLastInputInfo(&info));
    const DWORD start = info.dwTime;
    // Nothing has been injected yet, so the reset itself must have set the last input time to the
    // current tick.
    EXPECT_EQ(start, GetTickCount());

    clock_.Advance(900001);
    ASSERT_TRUE(GetLastInputInfo(&info));
    // Both values are DWORDs, so the difference stays right even if the tick count wraps between
    // them.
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
    // The structure takes 8 bytes, so a size of 4 must be refused. The null pointer in the loop
    // below must give the same error.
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
    // The starting point is the middle of a 1920 by 1080 screen.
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
    // Each axis is clamped on its own to 0..1919 and 0..1079. For example (-5, 10) becomes (0,
    // 10): x moves to the edge and y is kept. The call still succeeds when it has to clamp.
    for (const auto& c : cases) {
        ASSERT_TRUE(SetCursorPos(c.x, c.y));
        ASSERT_TRUE(GetCursorPos(&p));
        EXPECT_EQ(p.x, c.ex) << c.x;
        EXPECT_EQ(p.y, c.ey) << c.y;
    }
}

}  // namespace

// --- Input to windows ----------------------------------------------------------

namespace {

using qv::test::Delivery;
using qv::test::ExpectedMessage;
using qv::test::MatchesSequence;
using qv::test::MessageRecorder;

// Packs x into the low word and y into the high word, the layout mouse messages use. The casts cut
// each value to 16 bits first.
LPARAM Point(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// Adds three recorded windows with a known overlap. back_ covers 100..299 on both axes and front_
// covers 200..399 above it. child_ lies inside front_, at 210..259 across and 210..239 down on the
// screen. The tests pick their points from these ranges.
class WindowInputTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        MessageRecorder::Pump();
        back_ = recorder_.CreateRecorderWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, RECT{100, 100, 300, 300});
        front_ = recorder_.CreateRecorderWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, RECT{200, 200, 400, 400});
        child_ = recorder_.CreateRecorderWindow(WS_CHILD | WS_VISIBLE, front_, 7, 0, RECT{10, 10, 60, 40});
        recorder_.answer = 0;
        // Drops what was recorded while the windows were created, so a test sees only the messages
        // it causes.
        recorder_.Clear();
    }
    void TearDown() override {
        // Destroying front_ destroys child_ with it. The pump then empties the queue before the
        // base class resets the input state.
        DestroyWindow(front_);
        DestroyWindow(back_);
        MessageRecorder::Pump();
        InputTest::TearDown();
    }
    MessageRecorder recorder_;
    HWND back_ = nullptr;
    HWND front_ = nullptr;
    HWND child_ = nullptr;
};

TEST_F(WindowInputTest, WindowFromPointFindsTheDeepestShownWindow) {
    static const struct {
        POINT point;
        int expected;  // 0 none, 1 back, 2 front, 3 child
    } cases[] = {
        {{150, 150}, 1}, {{250, 250}, 2}, {{215, 215}, 3}, {{350, 350}, 2}, {{50, 50}, 0}, {{299, 299}, 2},
    };
    const HWND windows[] = {nullptr, back_, front_, child_};
    // The point (299, 299) lies in both popups and must give front_, which is on top. The point
    // (50, 50) lies in neither.
    for (const auto& c : cases)
        EXPECT_EQ(WindowFromPoint(c.point), windows[c.expected]) << c.point.x << "," << c.point.y;

    EnableWindow(child_, FALSE);
    EXPECT_EQ(WindowFromPoint(POINT{215, 215}), front_) << "a disabled child gives its parent";
    ShowWindow(front_, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(POINT{250, 250}), back_) << "a hidden window is not hit";
    // These calls take client coordinates of the given parent. The child is still disabled and its
    // parent hidden, yet the plain call finds it. Only CWP_SKIPDISABLED passes over it and gives
    // the parent. A point outside the parent, as x = 500 is, gives null.
    EXPECT_EQ(ChildWindowFromPoint(front_, POINT{15, 15}), child_);
    EXPECT_EQ(ChildWindowFromPointEx(front_, POINT{15, 15}, CWP_SKIPDISABLED), front_);
    EXPECT_EQ(ChildWindowFromPoint(front_, POINT{500, 15}), nullptr);
}

TEST_F(WindowInputTest, AClickReachesTheWindowUnderThePoint) {
    // The point shares its x range with the child, but y = 240 is one row below it, so front_ is
    // hit.
    ASSERT_TRUE(qv::input::Click(POINT{230, 240}));
    // Sends are seen at once, posts when the loop takes them.
    MessageRecorder::Pump();
    const LPARAM screen = Point(230, 240);
    // front_ starts at (200, 200) on the screen, so (230, 240) becomes (30, 40) in its client
    // area.
    const LPARAM client = Point(30, 40);
    const WPARAM self = reinterpret_cast<WPARAM>(front_);
    // A click is a move, a press and a release, each with its own hit test, but the release asks
    // for no cursor. The sent messages come first because the posted ones wait in the queue until
    // the pump. The button flag is set for the press and already gone for the release.
    const std::vector<ExpectedMessage> expected{
        {WM_NCHITTEST, Delivery::Sent, 0, screen},
        {WM_SETCURSOR, Delivery::Sent, self, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)},
        {WM_NCHITTEST, Delivery::Sent, 0, screen},
        {WM_SETCURSOR, Delivery::Sent, self, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)},
        {WM_NCHITTEST, Delivery::Sent, 0, screen},
        {WM_MOUSEMOVE, Delivery::Posted, 0, client},
        {WM_LBUTTONDOWN, Delivery::Posted, MK_LBUTTON, client},
        {WM_LBUTTONUP, Delivery::Posted, 0, client},
    };
    EXPECT_TRUE(MatchesSequence(
        recorder_.SeenOf({WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}, front_), expected));
    LASTINPUTINFO info;
    ASSERT_TRUE(GetLastInputInfo(&info));
    EXPECT_EQ(info.dwTime, GetTickCount());
}

TEST_F(WindowInputTest, TheCaptureTakesTheMouseWhereverItIs) {
    EXPECT_EQ(SetCapture(back_), nullptr);
    EXPECT_EQ(GetCapture(), back_);
    // This point is over front_ and outside back_. The captured window still gets the move, with
    // client coordinates 350 - 100 = 250 that lie beyond its own 200 by 200 area.
    ASSERT_TRUE(qv::input::MoveMouse(POINT{350, 350}));
    MessageRecorder::Pump();
    EXPECT_TRUE(MatchesSequence(recorder_.SeenOf({WM_MOUSEMOVE}, back_),
                                {{WM_MOUSEMOVE, Delivery::Posted, 0, Point(250, 250)}}));
    EXPECT_TRUE(recorder_.SeenOf({WM_MOUSEMOVE}, front_).empty());
    // Taking the capture over returns the former holder and notifies it. Releasing it then
    // notifies front_, so each window sees one WM_CAPTURECHANGED.
    EXPECT_EQ(SetCapture(front_), back_);
    ASSERT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    MessageRecorder::Pump();
    EXPECT_EQ(recorder_.SeenOf({WM_CAPTURECHANGED}, back_).size(), 1u);
    EXPECT_EQ(recorder_.SeenOf({WM_CAPTURECHANGED}, front_).size(), 1u);
}

TEST_F(WindowInputTest, LeavingATrackedWindowPostsMouseLeaveOnce) {
    // The cursor must be over front_ before tracking starts, or the leave would be reported
    // straight away.
    ASSERT_TRUE(qv::input::MoveMouse(POINT{250, 250}));
    TRACKMOUSEEVENT track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = front_;
    ASSERT_TRUE(_TrackMouseEvent(&track));
    // The first move stays inside front_, the second leaves it, and the third moves on outside.
    // The request is used up by the leave, so the third posts nothing more.
    ASSERT_TRUE(qv::input::MoveMouse(POINT{260, 260}));
    ASSERT_TRUE(qv::input::MoveMouse(POINT{150, 150}));
    ASSERT_TRUE(qv::input::MoveMouse(POINT{120, 120}));
    MessageRecorder::Pump();
    EXPECT_EQ(recorder_.SeenOf({WM_MOUSELEAVE}, front_).size(), 1u);
    // Tracking a window the cursor is not over reports the leave at once.
    track.hwndTrack = front_;
    ASSERT_TRUE(_TrackMouseEvent(&track));
    MessageRecorder::Pump();
    // The recorder was not cleared, so this count includes the first leave.
    EXPECT_EQ(recorder_.SeenOf({WM_MOUSELEAVE}, front_).size(), 2u);
}

TEST_F(WindowInputTest, TheWindowChoosesTheCursor) {
    HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_HAND), hand);
    EXPECT_EQ(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(5))), nullptr);
    // The window sets the hand while it handles WM_SETCURSOR, but its answer decides whether that
    // choice stands.
    recorder_.onMessage = [hand](HWND, UINT message, WPARAM, LPARAM) {
        if (message == WM_SETCURSOR) SetCursor(hand);
    };
    recorder_.answer = 0;
    ASSERT_TRUE(qv::input::MoveMouse(POINT{250, 250}));
    // The recorder answers FALSE, so the arrow replaced the hand.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
    // SetCursor returns the cursor it replaces. Outside a WM_SETCURSOR message nothing overrides
    // the new one.
    EXPECT_EQ(SetCursor(hand), LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(GetCursor(), hand);
}

TEST_F(WindowInputTest, KeysGoToTheFocus) {
    ASSERT_EQ(SetFocus(child_), nullptr);
    ASSERT_TRUE(qv::input::TypeText(u"aB"));
    MessageRecorder::Pump();
    // Key messages carry the key and not the character, so 'a' arrives as 'A'. The capital B
    // differs only by the shift press and release around its own two messages.
    const std::vector<ExpectedMessage> expected{
        {WM_KEYDOWN, Delivery::Posted, 'A', 0, false, false},      {WM_KEYUP, Delivery::Posted, 'A', 0, false, false},
        {WM_KEYDOWN, Delivery::Posted, VK_SHIFT, 0, false, false}, {WM_KEYDOWN, Delivery::Posted, 'B', 0, false, false},
        {WM_KEYUP, Delivery::Posted, 'B', 0, false, false},        {WM_KEYUP, Delivery::Posted, VK_SHIFT, 0, false, false},
    };
    EXPECT_TRUE(MatchesSequence(recorder_.SeenOf({WM_KEYDOWN, WM_KEYUP}, child_), expected));
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
}

TEST_F(WindowInputTest, KeysAreTranslatedWithTheModifiersOfTheirOwnMoment) {
    ASSERT_EQ(SetFocus(child_), nullptr);
    // Every key is posted before the loop sees the first one.
    ASSERT_TRUE(qv::input::TypeText(u"aBc"));
    // The asynchronous state follows the injected input at once, so shift is already up although
    // no message has been taken. Translating with this state would turn the B into a small b.
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    MSG message;
    // TranslateMessage posts each WM_CHAR to the same queue, so this loop also takes and
    // dispatches the characters it produces.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        MessageRecorder::Dispatch(message);
    }
    EXPECT_TRUE(MatchesSequence(recorder_.SeenOf({WM_CHAR}, child_), {{WM_CHAR, Delivery::Posted, 'a', 0, false, false},
                                                                      {WM_CHAR, Delivery::Posted, 'B', 0, false, false},
                                                                      {WM_CHAR, Delivery::Posted, 'c', 0, false, false}}));
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
}

TEST_F(WindowInputTest, PowerEventsReachEveryTopLevelWindow) {
    // The event is sent to both popups directly. The child gets nothing, because it is not a
    // top-level window.
    qv::input::BroadcastPowerEvent(PBT_APMSUSPEND);
    MessageRecorder::Pump();
    for (HWND window : {back_, front_})
        EXPECT_TRUE(MatchesSequence(recorder_.SeenOf({WM_POWERBROADCAST}, window),
                                    {{WM_POWERBROADCAST, Delivery::Sent, PBT_APMSUSPEND, 0}}));
    EXPECT_TRUE(recorder_.SeenOf({WM_POWERBROADCAST}, child_).empty());
}

}  // namespace
