// The notification area model: Shell_NotifyIconW, its call log, injected
// failures and a shell that is not running; the taskbar's windows, clicks on
// an icon and a restart of the shell.
#include <gtest/gtest.h>

#include <string>

#include "message_recorder.h"
#include "temp_machine_root.h"
#include "win/desktop.h"
#include "win/input.h"
#include "win/shellapi.h"
#include "win/utf.h"
#include "win/window.h"

namespace {

// Makes a handle out of a number. Shell_NotifyIconW takes it here without a window behind it, so
// the tests of the icon list need no real one.
HWND FakeWindow(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }
HICON FakeIcon(std::uintptr_t n) { return reinterpret_cast<HICON>(n); }

// Fills all the common fields whatever the flags say. The flags decide which of them count, so a
// test can pass a tip or an icon that the call has to ignore.
NOTIFYICONDATAW IconData(HWND window, UINT id, UINT flags, std::u16string_view tip = u"",
                         HICON icon = nullptr) {
    NOTIFYICONDATAW data;
    data.cbSize = NOTIFYICONDATAW_V2_SIZE;  // what the tray passes
    data.hWnd = window;
    data.uID = id;
    data.uFlags = flags;
    data.uCallbackMessage = 0xC123;
    data.hIcon = icon;
    // Cut one short of the buffer, so the copy never reaches the last unit of szTip.
    const std::size_t n = std::min(tip.size(), std::size(data.szTip) - 1);
    std::copy_n(tip.data(), n, data.szTip);
    return data;
}

// The icons and the call log are kept outside the fixture and would carry over into the next test,
// so they are reset before and after each one. The settings are reset as well, since they hold the
// rectangle the icons are placed in.
class NotifyIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::desktop::ResetSettings();
        qv::shell::ResetNotificationArea();
    }
    void TearDown() override { qv::shell::ResetNotificationArea(); }
};

// The cases run in order on one area, and each builds on the icons the earlier ones left. Changing
// or deleting an icon that is absent fails, and so does adding one that is present. Id 203 is a
// second icon of the same window and outlives the deletion of 202.
TEST_F(NotifyIconTest, AddModifyDeleteFollowTheShellsRules) {
    const HWND w = FakeWindow(0x100);
    static const struct {
        DWORD message;
        UINT id;
        BOOL result;
        std::size_t iconsAfter;
    } cases[] = {
        {NIM_MODIFY, 202, FALSE, 0},  // not there yet
        {NIM_DELETE, 202, FALSE, 0},
        {NIM_ADD, 202, TRUE, 1},
        {NIM_ADD, 202, FALSE, 1},     // added twice
        {NIM_MODIFY, 202, TRUE, 1},
        {NIM_SETFOCUS, 202, TRUE, 1},
        {NIM_ADD, 203, TRUE, 2},
        {NIM_DELETE, 202, TRUE, 1},
        {NIM_DELETE, 202, FALSE, 1},
        {NIM_MODIFY, 203, TRUE, 1},
    };
    for (const auto& c : cases) {
        NOTIFYICONDATAW data = IconData(w, c.id, NIF_MESSAGE | NIF_ICON | NIF_TIP, u"tip", FakeIcon(1));
        // A marker value: a refused call must overwrite it with ERROR_SUCCESS and not merely leave
        // the last error alone.
        SetLastError(777);
        EXPECT_EQ(Shell_NotifyIconW(c.message, &data), c.result) << c.message << " " << c.id;
        if (!c.result) {
            EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "a refusal carries no code";
        }
        EXPECT_EQ(qv::shell::NotifyIcons().size(), c.iconsAfter);
    }
    // Refused calls are logged too, so the log has one entry per case, in the same order.
    const auto calls = qv::shell::NotifyIconCalls();
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].message, cases[i].message);
        EXPECT_EQ(calls[i].id, cases[i].id);
        EXPECT_EQ(calls[i].result, cases[i].result);
        EXPECT_EQ(calls[i].size, NOTIFYICONDATAW_V2_SIZE);
        EXPECT_FALSE(calls[i].injected);
    }
}

// One icon is added and then modified three times, each time with a single flag. Fields without
// their flag keep the old value even when the record carries a new one.
TEST_F(NotifyIconTest, ModifyChangesOnlyTheFieldsItsFlagsName) {
    const HWND w = FakeWindow(0x100);
    NOTIFYICONDATAW add = IconData(w, 7, NIF_MESSAGE | NIF_ICON | NIF_TIP, u"first", FakeIcon(1));
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &add));

    NOTIFYICONDATAW iconOnly = IconData(w, 7, NIF_ICON, u"ignored", FakeIcon(2));
    // Without NIF_MESSAGE this number must be ignored, like the tip above it.
    iconOnly.uCallbackMessage = 0x9999;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &iconOnly));
    auto icons = qv::shell::NotifyIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].icon, FakeIcon(2));
    EXPECT_EQ(icons[0].tip, u"first");
    EXPECT_EQ(icons[0].callbackMessage, 0xC123u);

    // NIF_INFO covers four fields together: the text, the title, the info flags and the timeout.
    NOTIFYICONDATAW balloon = IconData(w, 7, NIF_INFO);
    std::u16string_view text = u"Scan complete", title = u"Quorvel Security";
    std::copy(text.begin(), text.end(), balloon.szInfo);
    std::copy(title.begin(), title.end(), balloon.szInfoTitle);
    balloon.dwInfoFlags = NIIF_INFO;
    balloon.uTimeout = 10000;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &balloon));
    icons = qv::shell::NotifyIcons();
    EXPECT_EQ(icons[0].info, text);
    EXPECT_EQ(icons[0].infoTitle, title);
    EXPECT_EQ(icons[0].infoFlags, NIIF_INFO);
    EXPECT_EQ(icons[0].timeout, 10000u);

    NOTIFYICONDATAW hide = IconData(w, 7, NIF_STATE);
    hide.dwState = NIS_HIDDEN | NIS_SHAREDICON;
    // Only bits in the mask are taken over. dwState asks for two, the mask admits NIS_HIDDEN, and
    // so the state becomes NIS_HIDDEN alone.
    hide.dwStateMask = NIS_HIDDEN;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &hide));
    EXPECT_EQ(qv::shell::NotifyIcons()[0].state, NIS_HIDDEN);
}

// The tip buffer has 64 units in the first layout and 128 in the later ones, and the last unit is
// kept for the terminator. The same full buffer therefore gives 63 units with the first size and
// 127 with the others.
TEST_F(NotifyIconTest, TipsAreCutToTheirLayout) {
    const std::u16string longTip(200, u'x');
    static const struct {
        DWORD size;
        std::size_t kept;
    } cases[] = {
        {NOTIFYICONDATAW_V1_SIZE, 63},
        {NOTIFYICONDATAW_V2_SIZE, 127},
        {NOTIFYICONDATAW_V3_SIZE, 127},
        {sizeof(NOTIFYICONDATAW), 127},
    };
    // A fresh id for each case makes every call a successful add, and back() is then the icon just
    // added.
    UINT id = 1;
    for (const auto& c : cases) {
        NOTIFYICONDATAW data = IconData(FakeWindow(0x100), id++, NIF_TIP);
        // A full buffer without a terminator: the shell stops at its end.
        std::fill(std::begin(data.szTip), std::end(data.szTip), u'x');
        data.cbSize = c.size;
        ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data)) << c.size;
        EXPECT_EQ(qv::shell::NotifyIcons().back().tip, longTip.substr(0, c.kept)) << c.size;
    }
}

TEST_F(NotifyIconTest, TheFirstLayoutReadsNothingPastItsEnd) {
    // A caller's record of the first layout ends after its 64-unit tip; the
    // bytes after it belong to someone else.
    struct {
        NOTIFYICONDATAW data;
    } holder;
    NOTIFYICONDATAW& data = holder.data;
    // The flags ask for the balloon text and the state, which the first layout does not contain.
    data = IconData(FakeWindow(0x100), 5, NIF_TIP | NIF_INFO | NIF_STATE, u"short");
    // The size alone says where the record ends, so it must outweigh the flags: the tip is read,
    // and info and state stay empty.
    data.cbSize = NOTIFYICONDATAW_V1_SIZE;
    std::fill(std::begin(data.szInfo), std::end(data.szInfo) - 1, u'z');  // stands for foreign bytes
    data.dwState = NIS_HIDDEN;
    data.dwStateMask = NIS_HIDDEN;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    const auto icon = qv::shell::NotifyIcons().at(0);
    EXPECT_EQ(icon.tip, u"short");
    EXPECT_TRUE(icon.info.empty());
    EXPECT_EQ(icon.state, 0u);
}

// Three calls are refused: a null record, a size one byte below the smallest layout, and a message
// number one past NIM_SETVERSION. None leaves an icon, but all three are logged.
TEST_F(NotifyIconTest, BadCallsAreInvalidParameters) {
    NOTIFYICONDATAW small = IconData(FakeWindow(1), 1, NIF_TIP);
    small.cbSize = NOTIFYICONDATAW_V1_SIZE - 1;
    NOTIFYICONDATAW good = IconData(FakeWindow(1), 1, NIF_TIP);
    static const struct {
        DWORD message;
        NOTIFYICONDATAW* data;
    } cases[] = {
        {NIM_ADD, nullptr},
        {NIM_ADD, &small},
        {NIM_SETVERSION + 1, &good},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(Shell_NotifyIconW(c.message, c.data));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(qv::shell::NotifyIcons().empty());
    EXPECT_EQ(qv::shell::NotifyIconCalls().size(), std::size(cases));
}

// Each case arranges two failures and makes the same add three times. Normally the icon appears
// with the third call, which succeeds. With takeEffect the first call already added it while
// reporting failure, so the third finds it present and is refused. Both ways end with one icon.
TEST_F(NotifyIconTest, InjectedFailuresFailTheNextCallsOnly) {
    static const struct {
        DWORD error;
        bool takeEffect;
        std::size_t iconsAfterFailures;
    } cases[] = {
        {ERROR_TIMEOUT, false, 0},
        {ERROR_FILE_NOT_FOUND, false, 0},
        {ERROR_SUCCESS, false, 0},
        {ERROR_TIMEOUT, true, 1},  // the shell took the add but answered too late
    };
    for (const auto& c : cases) {
        // The counts below hold only if each case starts with an empty area and an empty log.
        qv::shell::ResetNotificationArea();
        qv::shell::InjectNotifyIconFailures(2, c.error, c.takeEffect);
        NOTIFYICONDATAW data = IconData(FakeWindow(0x100), 202, NIF_ICON | NIF_TIP, u"tip", FakeIcon(1));
        for (int i = 0; i < 2; ++i) {
            // A marker value, which also shows that an injected ERROR_SUCCESS is really written.
            SetLastError(4242);
            EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data)) << c.error;
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(qv::shell::NotifyIcons().size(), c.iconsAfterFailures) << c.error;
        // The third call reaches the shell again.
        EXPECT_EQ(Shell_NotifyIconW(NIM_ADD, &data), c.takeEffect ? FALSE : TRUE) << c.error;
        EXPECT_EQ(qv::shell::NotifyIcons().size(), 1u);
        const auto calls = qv::shell::NotifyIconCalls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_TRUE(calls[0].injected);
        EXPECT_TRUE(calls[1].injected);
        EXPECT_FALSE(calls[2].injected);
        EXPECT_EQ(calls[0].error, c.error);
    }
}

// With the shell stopped, add, modify and delete fail with ERROR_FILE_NOT_FOUND, whereas a running
// shell refuses with ERROR_SUCCESS. Once it runs again the same add works, because the earlier
// icon was forgotten.
TEST_F(NotifyIconTest, AShellThatIsNotRunningRefusesWithFileNotFound) {
    NOTIFYICONDATAW data = IconData(FakeWindow(0x100), 202, NIF_ICON, u"", FakeIcon(1));
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    qv::shell::SetShellRunning(false);
    EXPECT_FALSE(qv::shell::IsShellRunning());
    EXPECT_TRUE(qv::shell::NotifyIcons().empty()) << "a shell that ends loses its icons";
    for (DWORD message : {NIM_ADD, NIM_MODIFY, NIM_DELETE}) {
        SetLastError(0);
        EXPECT_FALSE(Shell_NotifyIconW(message, &data));
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
    qv::shell::SetShellRunning(true);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
}

// The cases build on each other: the unknown version 7 is refused and leaves the 4 set before it,
// while 0 is a valid choice and replaces it.
TEST_F(NotifyIconTest, VersionsAreKeptPerIcon) {
    NOTIFYICONDATAW data = IconData(FakeWindow(0x100), 1, 0);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    static const struct {
        UINT version;
        BOOL result;
        UINT kept;
    } cases[] = {{NOTIFYICON_VERSION_4, TRUE, 4}, {7, FALSE, 4}, {0, TRUE, 0}, {NOTIFYICON_VERSION, TRUE, 3}};
    for (const auto& c : cases) {
        data.uVersion = c.version;
        EXPECT_EQ(Shell_NotifyIconW(NIM_SETVERSION, &data), c.result) << c.version;
        EXPECT_EQ(qv::shell::NotifyIcons()[0].version, c.kept);
    }
}

// Each icon must lie inside the area and begin where the one before it ends, so there is neither a
// gap nor an overlap.
TEST_F(NotifyIconTest, IconsLieSideBySideInTheNotificationArea) {
    for (UINT id = 1; id <= 3; ++id) {
        NOTIFYICONDATAW data = IconData(FakeWindow(0x100), id, NIF_ICON, u"", FakeIcon(id));
        ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    }
    const RECT box = qv::desktop::Settings().notificationArea;
    const auto icons = qv::shell::NotifyIcons();
    ASSERT_EQ(icons.size(), 3u);
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const RECT& r = icons[i].rect;
        EXPECT_GE(r.left, box.left);
        EXPECT_LE(r.right, box.right);
        EXPECT_GE(r.top, box.top);
        EXPECT_LE(r.bottom, box.bottom);
        if (i > 0) {
            EXPECT_EQ(r.left, icons[i - 1].rect.right);
        }
    }
}

// The log holds 10000 calls. One add and 10005 modifies make 10006, so the six oldest drop out,
// the add among them, and the front entry is a modify.
TEST_F(NotifyIconTest, TheLogKeepsTheNewestCalls) {
    NOTIFYICONDATAW data = IconData(FakeWindow(0x100), 1, NIF_TIP);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    for (int i = 0; i < 10005; ++i) Shell_NotifyIconW(NIM_MODIFY, &data);
    const auto calls = qv::shell::NotifyIconCalls();
    EXPECT_EQ(calls.size(), 10000u);
    EXPECT_EQ(calls.front().message, NIM_MODIFY);
    qv::shell::ClearNotifyIconCalls();
    EXPECT_TRUE(qv::shell::NotifyIconCalls().empty());
}

}  // namespace

// --- The taskbar's windows, clicks and a shell restart ----------------------------

namespace {

using qv::test::Delivery;
using qv::test::ExpectedMessage;
using qv::test::MatchesSequence;
using qv::test::MessageRecorder;

// Kept apart from the number IconData fills in, so that the recorder can be asked for exactly
// these callbacks.
constexpr UINT kCallback = WM_APP + 7;

// A click posts to the icon's window, so these tests need a real one whose messages are recorded.
// Pumping before it is created clears what earlier tests left on this thread.
class ShellWindowsTest : public NotifyIconTest {
protected:
    void SetUp() override {
        NotifyIconTest::SetUp();
        MessageRecorder::Pump();
        window_ = recorder_.CreateRecorderWindow();
    }
    void TearDown() override {
        // The window goes first and the queue is pumped after it, so nothing meant for it is left
        // for the next test.
        DestroyWindow(window_);
        MessageRecorder::Pump();
        NotifyIconTest::TearDown();
    }
    // Adds an icon of window_ that reports to kCallback. A version is set by a second call, since
    // the icon must exist first; 0 skips that call. A failed ASSERT in here leaves this helper
    // only, and the calling test goes on.
    void AddIcon(UINT id, UINT version = 0) {
        NOTIFYICONDATAW data = IconData(window_, id, NIF_MESSAGE | NIF_ICON, u"", FakeIcon(1));
        data.uCallbackMessage = kCallback;
        ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
        if (version) {
            data.uVersion = version;
            ASSERT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &data));
        }
    }
    MessageRecorder recorder_;
    HWND window_ = nullptr;
};

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// StartShell puts up the taskbar, which is found by its class name, with the notification area as
// its child. Their rectangles must match the settings both at the start and after a change.
TEST_F(ShellWindowsTest, TheTaskbarStandsAtTheModelsRectangles) {
    qv::shell::StartShell();
    HWND taskbar = FindWindowW(u"Shell_TrayWnd", nullptr);
    ASSERT_NE(taskbar, nullptr);
    HWND notification = FindWindowExW(taskbar, nullptr, u"TrayNotifyWnd", nullptr);
    ASSERT_NE(notification, nullptr);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(notification, &r));
    EXPECT_TRUE(SameRect(r, qv::desktop::Settings().notificationArea));

    // The three rectangles are changed together: the taskbar takes the top 40 rows, so the work
    // area begins at row 40.
    auto s = qv::desktop::Settings();
    s.taskbar = RECT{0, 0, 1920, 40};
    s.notificationArea = RECT{1700, 0, 1920, 40};
    s.workArea = RECT{0, 40, 1920, 1080};
    ASSERT_TRUE(qv::desktop::SetSettings(s));
    // The windows may follow the settings only after SetSettings has returned, so this polls. The
    // taskbar is then read once without waiting, which relies on it having moved by the time the
    // notification area has.
    EXPECT_TRUE(qv::test::WaitUntil([&] {
        RECT now{};
        return GetWindowRect(notification, &now) && SameRect(now, s.notificationArea);
    }));
    GetWindowRect(taskbar, &r);
    EXPECT_TRUE(SameRect(r, s.taskbar));
    qv::desktop::ResetSettings();
}

// One gesture can become several callbacks, each with the icon id in wParam and the mouse message
// in lParam. A double click gives four: down, up, double click and up.
TEST_F(ShellWindowsTest, ClicksPostTheMouseMessagesWithTheCallback) {
    static const struct {
        qv::shell::IconGesture gesture;
        std::vector<UINT> messages;
    } cases[] = {
        {qv::shell::IconGesture::RightClick, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
        {qv::shell::IconGesture::LeftClick, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {qv::shell::IconGesture::LeftDoubleClick, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {qv::shell::IconGesture::MouseMove, {WM_MOUSEMOVE}},
    };
    AddIcon(202);
    for (const auto& c : cases) {
        // Drops what the previous gesture recorded, so the sequence below belongs to this one
        // alone.
        recorder_.Clear();
        ASSERT_TRUE(qv::shell::ClickNotifyIcon(window_, 202, c.gesture));
        MessageRecorder::Pump();
        std::vector<ExpectedMessage> expected;
        for (UINT m : c.messages) expected.push_back({kCallback, Delivery::Posted, 202, static_cast<LPARAM>(m)});
        EXPECT_TRUE(MatchesSequence(recorder_.SeenOf({kCallback}, window_), expected));
    }
    // The cursor stands on the icon, where the program reads it for its menu.
    POINT cursor{};
    GetCursorPos(&cursor);
    const RECT icon = qv::shell::NotifyIcons().at(0).rect;
    // The right and bottom edges lie outside the rectangle, hence the strict comparisons there.
    EXPECT_TRUE(cursor.x >= icon.left && cursor.x < icon.right && cursor.y >= icon.top && cursor.y < icon.bottom);
}

// In version 4 the mouse message is in the low word of lParam and the icon id in the high word. A
// right click posts two callbacks, and the second, the button going up, is checked here with id 9.
TEST_F(ShellWindowsTest, VersionFourPacksTheMessageWithTheIconId) {
    AddIcon(9, NOTIFYICON_VERSION_4);
    ASSERT_TRUE(qv::shell::ClickNotifyIcon(window_, 9, qv::shell::IconGesture::RightClick));
    MessageRecorder::Pump();
    const auto seen = recorder_.SeenOf({kCallback}, window_);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].lParam, static_cast<LPARAM>(MAKELONG(WM_RBUTTONUP, 9)));
}

// Icon 5 exists but was added without NIF_MESSAGE, so the callback number in its record does not
// count and there is nothing to post. Icon 6 was never added, which gives a different error.
TEST_F(ShellWindowsTest, ClicksNeedAnIconWithACallback) {
    NOTIFYICONDATAW silent = IconData(window_, 5, NIF_ICON, u"", FakeIcon(1));
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &silent));
    static const struct {
        UINT id;
        DWORD error;
    } cases[] = {{5, ERROR_INVALID_PARAMETER}, {6, ERROR_FILE_NOT_FOUND}};
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(qv::shell::ClickNotifyIcon(window_, c.id, qv::shell::IconGesture::LeftClick));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(ShellWindowsTest, ARestartLosesTheIconsAndSaysTaskbarCreated) {
    AddIcon(202);
    // Still pending when the shell restarts; if they outlived the restart, the add at the end
    // would fail.
    qv::shell::InjectNotifyIconFailures(5);
    ASSERT_TRUE(qv::shell::RestartShell());
    EXPECT_TRUE(qv::shell::NotifyIcons().empty());
    MessageRecorder::Pump();
    // The same string gives the same number throughout the system, so this is the number the shell
    // posts with. It can be looked up after the pump because the recorder has already stored the
    // message.
    const UINT taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    EXPECT_TRUE(MatchesSequence(recorder_.SeenOf({taskbarCreated}, window_),
                                {{taskbarCreated, Delivery::Posted, 0, 0}}));
    // The program adds its icon again, and the injection is gone.
    AddIcon(202);
    EXPECT_EQ(qv::shell::NotifyIcons().size(), 1u);
}

}  // namespace
