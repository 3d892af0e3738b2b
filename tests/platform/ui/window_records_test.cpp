// Window records: attributes, geometry, z-order, lookup, focus.
#include <gtest/gtest.h>

#include "message_recorder.h"
#include "win/window.h"

namespace {

using qv::test::Delivery;
using qv::test::MatchesSequence;
using qv::test::MessageRecorder;

// Drives the window calls of win/window.h and checks the state they leave behind: stored
// attributes, coordinates, stacking order, lookup results, focus and keyboard translation. Tests
// create their windows through Make, which notes each handle in made, and then compare what the
// API returns or which messages the shared recorder saw. Tests that compare messages clear the
// recorder just before the step under test, so that creation and set-up traffic does not count.
// TearDown destroys whatever is still alive and then pumps.
class WindowRecords : public ::testing::Test {
protected:
    void TearDown() override {
        // Destroying a parent destroys its children too, so a child stored after its parent is
        // already gone when the loop reaches it; the IsWindow check skips such handles.
        for (HWND each : made)
            if (IsWindow(each)) DestroyWindow(each);
        MessageRecorder::Pump();
    }
    // The rect holds edges, not a size: {10, 20, 60, 70} gives a window 50 wide and 50 high.
    // Windows created without this helper are not destroyed by TearDown.
    HWND Make(DWORD style, HWND parent = nullptr, int id = 0, DWORD exStyle = 0, RECT rect = {0, 0, 100, 50}) {
        HWND window = recorder.CreateRecorderWindow(style, parent, id, exStyle, rect);
        made.push_back(window);
        return window;
    }
    MessageRecorder recorder;
    std::vector<HWND> made;
};

TEST_F(WindowRecords, LongsTextAndIconsRoundTrip) {
    HWND window = Make(WS_OVERLAPPEDWINDOW, nullptr, 0, WS_EX_TOOLWINDOW);
    struct Case {
        int index;
        LONG_PTR value;
    };
    // Each write replaces the whole value, so the read must return exactly what was set, with no
    // bits left from creation: WS_POPUP takes the place of WS_OVERLAPPEDWINDOW.
    const Case cases[] = {{GWLP_USERDATA, 1234}, {GWL_STYLE, WS_POPUP}, {GWL_EXSTYLE, WS_EX_TOPMOST}, {GWLP_ID, 77}};
    for (const Case& c : cases) {
        SetWindowLongPtrW(window, c.index, c.value);
        EXPECT_EQ(GetWindowLongPtrW(window, c.index), c.value) << c.index;
    }
    // Zero is also a legal stored value, so only the last error marks the failure; clearing it
    // first keeps an older code from passing the check.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(window, 4242), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

    EXPECT_TRUE(SetWindowTextW(window, u"QVTrayMainDialog"));
    // Eight units hold seven characters and the terminating zero, so the 16-character title is cut
    // to "QVTrayM", while the length query still reports 16.
    WCHAR text[8];
    EXPECT_EQ(GetWindowTextW(window, text, 8), 7);
    EXPECT_EQ(std::u16string(text), u"QVTrayM");
    EXPECT_EQ(GetWindowTextLengthW(window), 16);

    // These are plain numbers, not real icons; the test needs them only to be stored and handed
    // back. Different values show that the big and small icons occupy separate slots.
    const HICON big = reinterpret_cast<HICON>(0x5001);
    const HICON small = reinterpret_cast<HICON>(0x5002);
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
}

TEST_F(WindowRecords, LayeredAttributesNeedTheLayeredStyle) {
    HWND plain = Make(WS_POPUP);
    HWND layered = Make(WS_POPUP, nullptr, 0, WS_EX_LAYERED);
    EXPECT_FALSE(SetLayeredWindowAttributes(plain, RGB(255, 0, 255), 0, LWA_COLORKEY));
    ASSERT_TRUE(SetLayeredWindowAttributes(layered, RGB(255, 0, 255), 200, LWA_COLORKEY | LWA_ALPHA));
    // The outputs start at zero, so the expected values can only have come from the call.
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(layered, &key, &alpha, &flags));
    EXPECT_EQ(key, RGB(255, 0, 255));
    EXPECT_EQ(alpha, 200);
    EXPECT_EQ(flags, LWA_COLORKEY | LWA_ALPHA);
}

TEST_F(WindowRecords, GeometryMapsBetweenClientAndScreen) {
    HWND top = Make(WS_POPUP, nullptr, 0, 0, {100, 200, 400, 500});
    HWND child = Make(WS_CHILD, top, 1, 0, {10, 20, 60, 70});
    RECT rect{};
    // The child's position is relative to its parent: 100 + 10 = 110 and 200 + 20 = 220.
    ASSERT_TRUE(GetWindowRect(child, &rect));
    EXPECT_EQ(rect.left, 110);
    EXPECT_EQ(rect.top, 220);
    // A client rectangle starts at 0,0, so right and bottom are the width and height: 60 - 10 and
    // 70 - 20.
    ASSERT_TRUE(GetClientRect(child, &rect));
    EXPECT_EQ(rect.right, 50);
    EXPECT_EQ(rect.bottom, 50);
    // Adding the child's screen origin gives 5 + 110 = 115 and 5 + 220 = 225; subtracting the
    // parent's origin of 100,200 then leaves 15,25.
    POINT point{5, 5};
    ClientToScreen(child, &point);
    EXPECT_EQ(point.x, 115);
    EXPECT_EQ(point.y, 225);
    ScreenToClient(top, &point);
    EXPECT_EQ(point.x, 15);
    EXPECT_EQ(point.y, 25);
    recorder.Clear();
    ASSERT_TRUE(MoveWindow(child, 0, 0, 30, 50, TRUE));
    EXPECT_TRUE(MatchesSequence(recorder.SeenOf({WM_MOVE, WM_SIZE}, child),
                                {{WM_MOVE, Delivery::Sent, 0, MAKELPARAM(0, 0)},
                                 {WM_SIZE, Delivery::Sent, 0, MAKELPARAM(30, 50)}}));
    EXPECT_EQ(GetParent(child), top);
    EXPECT_TRUE(IsChild(top, child));
    EXPECT_EQ(GetAncestor(child, GA_ROOT), top);
}

TEST_F(WindowRecords, TopmostWindowsStayAheadInTheZOrder) {
    HWND first = Make(WS_POPUP);
    HWND topmost = Make(WS_POPUP, nullptr, 0, WS_EX_TOPMOST);
    HWND last = Make(WS_POPUP);
    std::vector<HWND> order;
    // EnumWindows goes from the top of the z-order down, so a smaller index means nearer the
    // front. The lambda captures nothing, as a plain callback requires, and receives the vector
    // through the LPARAM.
    EnumWindows(
        [](HWND window, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&order));
    auto position = [&](HWND window) { return std::find(order.begin(), order.end(), window) - order.begin(); };
    // Creation order was first, topmost, last. A new window goes to the front of its own group,
    // which gives topmost, last, first.
    EXPECT_LT(position(topmost), position(last));
    EXPECT_LT(position(last), position(first));
    // The zero coordinates and sizes are ignored because of the NOMOVE and NOSIZE flags. The
    // window was created without WS_VISIBLE, so SWP_SHOWWINDOW is what makes it visible.
    SetWindowPos(first, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    EXPECT_TRUE(GetWindowLongPtrW(first, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_EQ(GetWindow(topmost, GW_HWNDPREV), first);
    // Leaving the topmost group puts the window at the front of the ordinary ones, directly behind
    // topmost.
    SetWindowPos(first, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(topmost, GW_HWNDNEXT), first);
}

TEST_F(WindowRecords, FindWindowMatchesClassAndTitle) {
    HWND frame = Make(WS_POPUP);
    SetWindowTextW(frame, u"QV Frame Window");
    HWND child = Make(WS_CHILD, frame, 3);
    SetWindowTextW(child, u"QV Frame Window");
    struct Case {
        LPCWSTR className;
        LPCWSTR title;
        HWND expected;
    };
    // A null argument matches anything, class names ignore case, and a title must match in full,
    // so the prefix "QV Frame" finds nothing. The child has the same title as the frame but must
    // not be returned, since only top-level windows are searched.
    const Case cases[] = {
        {nullptr, u"QV Frame Window", frame},
        {u"qvtestrecorder", u"QV Frame Window", frame},
        {u"Shell_TrayWnd", nullptr, nullptr},
        {nullptr, u"QV Frame", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(FindWindowW(c.className, c.title), c.expected);
    EXPECT_EQ(FindWindowExW(frame, nullptr, nullptr, u"QV Frame Window"), child);
}

TEST_F(WindowRecords, FocusMovesWithMessagesAndSkipsDisabledWindows) {
    HWND top = Make(WS_POPUP | WS_VISIBLE);
    HWND a = Make(WS_CHILD | WS_VISIBLE, top, 1);
    HWND b = Make(WS_CHILD | WS_VISIBLE, top, 2);
    SetFocus(a);
    recorder.Clear();
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    // Each message names the other window: the one losing focus is told who gains it, and the one
    // gaining it is told who lost it.
    EXPECT_TRUE(MatchesSequence(recorder.SeenOf({WM_SETFOCUS, WM_KILLFOCUS}),
                                {{WM_KILLFOCUS, Delivery::Sent, reinterpret_cast<WPARAM>(b), 0},
                                 {WM_SETFOCUS, Delivery::Sent, reinterpret_cast<WPARAM>(a), 0}}));
    EnableWindow(b, FALSE);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(SetFocus(b), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    // The foreground window is a top-level one, so asking for a child yields its parent.
    EXPECT_TRUE(SetForegroundWindow(a));
    EXPECT_EQ(GetForegroundWindow(), top);
}

TEST_F(WindowRecords, KeysBecomeCharactersAndAcceleratorsCommands) {
    HWND window = Make(WS_POPUP);
    // The first entry matches a virtual key in WM_KEYDOWN, the second a character in WM_CHAR.
    // Pressing the Q key is therefore not an accelerator until it has become the character q.
    ACCEL entries[] = {{FVIRTKEY, VK_F5, 501}, {0, u'q', 502}};
    HACCEL table = CreateAcceleratorTableW(entries, 2);
    ASSERT_NE(table, nullptr);
    struct Case {
        UINT message;
        WPARAM key;
        int translated;
        WPARAM character;  // WM_CHAR made by TranslateMessage, 0 for none
    };
    const Case cases[] = {
        {WM_KEYDOWN, VK_F5, 1, 0},
        {WM_CHAR, u'q', 1, 0},
        {WM_KEYDOWN, 'Q', 0, u'q'},
        {WM_KEYDOWN, VK_RETURN, 0, u'\r'},
        {WM_KEYDOWN, VK_LEFT, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Empties the queue before the recorder, so that nothing from the previous row is counted
        // or picked up by PeekMessageW.
        MessageRecorder::Pump();
        recorder.Clear();
        MSG m;
        m.hwnd = window;
        m.message = c.message;
        m.wParam = c.key;
        EXPECT_EQ(TranslateAcceleratorW(window, table, &m), c.translated);
        // As in an ordinary message loop, a message consumed as an accelerator is not passed on to
        // TranslateMessage.
        if (c.translated) {
            EXPECT_EQ(recorder.SeenOf({WM_COMMAND}).size(), 1u);
            continue;
        }
        TranslateMessage(&m);
        MSG made;
        const BOOL got = PeekMessageW(&made, nullptr, WM_CHAR, WM_CHAR, PM_REMOVE);
        EXPECT_EQ(got != FALSE, c.character != 0);
        if (got) {
            EXPECT_EQ(made.wParam, c.character);
        }
    }
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    // The first call released the table, so its handle is no longer valid.
    EXPECT_FALSE(DestroyAcceleratorTable(table));
}

}  // namespace
