// The automation channel driven from the test's own thread against windows
// of a UI thread in the same process: listing, clicks, keys, menus, the
// notification area, malformed requests and a thread that stops answering.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "automation_client.h"
#include "temp_machine_root.h"
#include "win/automation.h"
#include "win/dialog.h"
#include "win/input.h"
#include "win/kernel.h"
#include "win/menu.h"
#include "win/shellapi.h"
#include "win/window.h"

namespace {

using nlohmann::json;
using qv::test::AutomationClient;
using qv::test::FindWindowIn;
using qv::test::WaitUntil;

constexpr UINT kOpenMenu = WM_APP + 1;
constexpr UINT kBlock = WM_APP + 2;
constexpr UINT kIconCallback = WM_APP + 3;
constexpr UINT kFillQueue = WM_APP + 4;
constexpr UINT kFiller = WM_APP + 5;
constexpr int kCheckId = 11;
constexpr int kEditId = 12;

// What the UI thread's main window saw, for the test thread.
struct Seen {
    // The atomics are polled by the test thread while the UI thread writes them. The lock and the
    // condition variable guard only the release flag.
    std::atomic<UINT> command{0};
    std::atomic<LPARAM> iconMessage{0};
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> blocked{false};
    std::atomic<bool> queueFull{false};
    std::atomic<int> fillersWaiting{0};
    HANDLE drain = nullptr;  // set: a full queue may be read again
};
// A window procedure has no parameter for the test's state, so it goes through this pointer. It is
// set before the UI thread starts and cleared after that thread has been joined, so MainProc does
// not meet a null one.
Seen* g_seen = nullptr;

// The channel's JSON carries window handles as plain numbers, and this gives the same form for
// comparing.
std::uint64_t HandleNumber(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // Menu ids start at 100. The check box (11) and the edit (12) send their notifications as
        // WM_COMMAND too, and those must not overwrite the recorded choice.
        if (LOWORD(wParam) >= 100) g_seen->command = LOWORD(wParam);
        return 0;
    case kOpenMenu: {
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, 100, u"&First");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING | MF_CHECKED, 101, u"&Second\tCtrl+S");
        AppendMenuW(menu, MF_STRING | MF_GRAYED, 102, u"Third");
        // Runs its own message loop and returns when the menu closes, so the menu may be destroyed
        // right after. Without TPM_RETURNCMD the choice comes to this window as a WM_COMMAND.
        TrackPopupMenu(menu, 0, 120, 120, 0, window, nullptr);
        DestroyMenu(menu);
        return 0;
    }
    case kBlock: {
        // A thread busy elsewhere: it reads no messages until released.
        std::unique_lock guard(g_seen->lock);
        // Set from inside the handler, so once the test sees it the thread has really stopped
        // reading messages.
        g_seen->blocked = true;
        // The time limit keeps a test that never releases the thread from hanging in the join of
        // ~UiThread. The wait gives up the lock, so Unblock can set the flag.
        g_seen->released.wait_for(guard, std::chrono::seconds(20), [] { return g_seen->release; });
        return 0;
    }
    case kFillQueue: {
        // A thread whose queue is full still serves sent work, but no post
        // reaches it until it reads its queue again.
        while (PostMessageW(window, kFiller, 0, 0)) ++g_seen->fillersWaiting;
        // A post has just failed, so the queue is at its limit. From here on, input posted to this
        // thread fails as well.
        g_seen->queueFull = true;
        // With one handle in the list, WAIT_OBJECT_0 + 1 means that a sent message is waiting, and
        // the loop serves it. The drain event gives WAIT_OBJECT_0 and the time limit gives
        // WAIT_TIMEOUT; both end the loop.
        while (MsgWaitForMultipleObjects(1, &g_seen->drain, FALSE, 20000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
            MSG sent;
            // PeekMessageW delivers waiting sent messages before it looks at the queue, and that
            // is all it is called for. The narrow filter and PM_NOREMOVE leave the fillers where
            // they are, so the queue stays full.
            PeekMessageW(&sent, nullptr, kFillQueue, kFillQueue, PM_NOREMOVE);
        }
        return 0;
    }
    case kFiller:
        // Counts down as the main loop reads the fillers again, so zero tells the test that they
        // are all gone.
        --g_seen->fillersWaiting;
        return 0;
    case kIconCallback:
        // The lParam holds the mouse message. Only the latest one is kept, so after a whole
        // gesture the value is that of its last step.
        g_seen->iconMessage = lParam;
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// A program's UI thread: a window with a check box and an edit, and a loop.
class UiThread {
public:
    UiThread() {
        // Started in the body and not in the initialiser list: thread_ is declared before
        // threadId_ and main_, so a thread started there could store its values before those
        // members were initialised.
        thread_ = std::thread([this] { Run(); });
        WaitUntil([this] { return threadId_.load() != 0; });
    }
    ~UiThread() {
        // WM_QUIT ends the GetMessageW loop, after which Run destroys the window itself. A window
        // can be destroyed only by the thread that created it.
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND main() const { return main_.load(); }

private:
    void Run() {
        WNDCLASSEXW windowClass;
        windowClass.lpfnWndProc = MainProc;
        windowClass.lpszClassName = u"QvAutomationTestMain";
        RegisterClassExW(&windowClass);
        HWND main = CreateWindowExW(0, u"QvAutomationTestMain", u"Test main", WS_POPUP | WS_VISIBLE, 100, 100, 300,
                                    200, nullptr, nullptr, nullptr, nullptr);
        CreateWindowExW(0, WC_BUTTONW, u"Remember", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 10, 120, 20, main,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCheckId)), nullptr, nullptr);
        CreateWindowExW(0, WC_EDITW, u"", WS_CHILD | WS_VISIBLE, 10, 40, 120, 20, main,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr, nullptr);
        // Stored before threadId_, which is what the constructor waits for, so main() is already
        // valid when the constructor returns.
        main_ = main;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the id is known
        threadId_ = GetCurrentThreadId();
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        DestroyWindow(main);
        UnregisterClassW(u"QvAutomationTestMain", nullptr);
    }

    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    std::atomic<HWND> main_{nullptr};
};

class AutomationChannel : public ::testing::Test {
protected:
    // Input, icons and menu scripts are shared by the whole process, so they are reset before each
    // test. The window exists before the channel starts, and the channel before the client
    // connects.
    void SetUp() override {
        g_seen = &seen_;
        seen_.drain = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(seen_.drain, nullptr);
        qv::input::ResetInputState();
        qv::shell::ResetNotificationArea();
        qv::menus::ResetMenuScripts();
        ui_ = std::make_unique<UiThread>();
        ASSERT_TRUE(qv::automation::Start("unit"));
        ASSERT_TRUE(client_.Connect(qv::automation::SocketPath("unit")));
    }
    // Goes backwards through SetUp: the client, the channel, then the UI thread. The command limit
    // outlives the channel, so it is put back for the next test. The pointer and the event go
    // last, since the UI thread may use them until it has been joined.
    void TearDown() override {
        client_.Close();
        qv::automation::Stop();
        qv::automation::SetCommandLimit(10000);
        ui_.reset();
        qv::shell::ResetNotificationArea();
        qv::menus::ResetMenuScripts();
        g_seen = nullptr;
        CloseHandle(seen_.drain);
    }

    void Unblock() {
        {
            std::lock_guard guard(seen_.lock);
            seen_.release = true;
        }
        seen_.released.notify_all();
    }

    // A missing answer is recorded as a failure and replaced by one with "ok" false, so callers
    // can read "ok" without checking first.
    json Call(const json& request) {
        auto answer = client_.Call(request);
        if (!answer) {
            ADD_FAILURE() << "no answer to " << request.dump();
            return json{{"ok", false}};
        }
        return *answer;
    }
    // The window of the "windows" answer with this class and text.
    json Find(const std::string& className, const std::string& text) {
        const json answer = Call({{"command", "windows"}});
        auto found = FindWindowIn(answer.value("windows", json::array()), className, text);
        // A window that is not found gives a null value, so callers test the result with
        // is_object().
        return found ? *found : json();
    }

    qv::test::TempMachineRoot root_;
    Seen seen_;
    std::unique_ptr<UiThread> ui_;
    AutomationClient client_;
};

TEST_F(AutomationChannel, ListsTheWindowsWithTheirControls) {
    const json main = Find("QvAutomationTestMain", "Test main");
    ASSERT_TRUE(main.is_object());
    EXPECT_EQ(main["handle"].get<std::uint64_t>(), HandleNumber(ui_->main()));
    // A rect is left, top, right, bottom in screen coordinates: a window at 100, 100 of 300 by 200
    // ends at 400, 300.
    EXPECT_EQ(main["rect"], json::array({100, 100, 400, 300}));
    EXPECT_TRUE(main["visible"].get<bool>());
    ASSERT_EQ(main["children"].size(), 2u);
    const json& check = main["children"][0];
    EXPECT_EQ(check["class"], "Button");
    EXPECT_EQ(check["id"], kCheckId);
    EXPECT_EQ(check["check"], 0);
    // The child's place is counted from its parent and reported for the screen: 100 + 10 = 110 for
    // left and top, then 110 + 120 = 230 and 110 + 20 = 130.
    EXPECT_EQ(check["rect"], json::array({110, 110, 230, 130}));
    EXPECT_EQ(main["children"][1]["class"], "Edit");
    EXPECT_EQ(main["children"][1]["password"], false);
}

TEST_F(AutomationChannel, ClicksAndKeysReachTheControls) {
    const json check = Find("Button", "Remember");
    ASSERT_TRUE(check.is_object());
    json answer = Call({{"command", "click-window"}, {"handle", check["handle"]}});
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["hit"], check["handle"]);
    // The click goes to the middle of the box: (110 + 230) / 2 = 170 and (110 + 130) / 2 = 120.
    EXPECT_EQ(answer["point"], json::array({170, 120}));
    // The answer may come before the UI thread has handled the posted click, so the new state is
    // waited for.
    EXPECT_TRUE(WaitUntil([&] { return Find("Button", "Remember").value("check", -1) == 1; }));

    // The same box by the hands' single steps: press, then release over it.
    for (const char* action : {"move", "press", "release"}) {
        answer = Call({{"command", "mouse"}, {"action", action}, {"x", 170}, {"y", 120}});
        ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
        EXPECT_EQ(answer["hit"], check["handle"]);
    }
    // An automatic check box turns over with each click, so the second one takes it from 1 back to
    // 0.
    EXPECT_TRUE(WaitUntil([&] { return Find("Button", "Remember").value("check", -1) == 0; }));

    const json edit = Find("Edit", "");
    // The edit covers 110, 140 to 230, 160 on the screen, so this point lies inside. The click
    // gives it the focus, without which the typed text would not reach it.
    ASSERT_TRUE(Call({{"command", "click"}, {"x", 120}, {"y", 145}})["ok"].get<bool>());
    EXPECT_TRUE(WaitUntil([&] { return Find("Edit", "").value("focus", false); }));
    ASSERT_TRUE(Call({{"command", "type"}, {"text", "Hi 5!"}})["ok"].get<bool>());
    ASSERT_TRUE(Call({{"command", "key"}, {"key", VK_BACK}})["ok"].get<bool>());
    // Backspace removes the last of the five characters typed, so the edit is now found by the
    // text "Hi 5".
    EXPECT_TRUE(WaitUntil([&] { return Find("Edit", "Hi 5").is_object(); }));
}

TEST_F(AutomationChannel, ChoosesAnItemOfTheOpenMenu) {
    ASSERT_TRUE(PostMessageW(ui_->main(), kOpenMenu, 0, 0));
    // The post returns before the menu is up, so the command has to wait for a menu to open
    // instead of failing at once.
    json answer = Call({{"command", "menu"}});
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    const json& items = answer["menu"]["items"];
    ASSERT_EQ(items.size(), 4u);
    // The text comes without the ampersand that marks the access key and, for the item "Second",
    // without the shortcut after the tab.
    EXPECT_EQ(items[0]["text"], "First");
    EXPECT_TRUE(items[1]["separator"].get<bool>());
    EXPECT_EQ(items[2]["text"], "Second");
    EXPECT_TRUE(items[2]["checked"].get<bool>());
    EXPECT_FALSE(items[3]["enabled"].get<bool>());
    // The menu's thread still serves the channel while the menu is open.
    const json popup = Find("#32768", "");
    ASSERT_TRUE(popup.is_object());
    // "#32768" is the system's window class for popup menus, so the open menu shows up in the list
    // like any other window, under the same handle.
    EXPECT_EQ(popup["handle"], answer["menu"]["window"]);

    answer = Call({{"command", "choose"}, {"text", "Nowhere"}});
    // A text that matches no item must leave the menu open, or the next choice would have nothing
    // to choose from.
    EXPECT_FALSE(answer["ok"].get<bool>());
    answer = Call({{"command", "choose"}, {"text", "Second"}});
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["id"], 101);
    // The command reaches MainProc only after the menu has closed, so the answer can be there
    // before it.
    EXPECT_TRUE(WaitUntil([&] { return seen_.command.load() == 101; }));
}

TEST_F(AutomationChannel, CancelsTheOpenMenuWithoutACommand) {
    ASSERT_TRUE(PostMessageW(ui_->main(), kOpenMenu, 0, 0));
    const auto before = seen_.command.load();
    json answer = Call({{"command", "choose"}, {"cancel", true}});
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    // Zero stands for no choice, as the menu's own ids start at 100.
    EXPECT_EQ(answer["id"], 0);
    EXPECT_FALSE(Find("#32768", "").is_object());
    // The menu opens again and a choice still goes through.
    ASSERT_TRUE(PostMessageW(ui_->main(), kOpenMenu, 0, 0));
    answer = Call({{"command", "choose"}, {"text", "Second"}});
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    EXPECT_TRUE(WaitUntil([&] { return seen_.command.load() == 101; }));
    EXPECT_NE(before, 101);
}

TEST_F(AutomationChannel, ReadsAndClicksTheNotificationArea) {
    NOTIFYICONDATAW data;
    data.hWnd = ui_->main();
    data.uID = 7;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = kIconCallback;
    // Eight characters are the seven letters of the tip and the null that ends it.
    std::char_traits<char16_t>::copy(data.szTip, u"Quorvel", 8);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));

    json answer = Call({{"command", "icons"}});
    ASSERT_TRUE(answer["ok"].get<bool>());
    ASSERT_EQ(answer["icons"].size(), 1u);
    EXPECT_EQ(answer["icons"][0]["tip"], "Quorvel");
    EXPECT_EQ(answer["icons"][0]["id"], 7);

    answer = Call({{"command", "icon-click"}, {"window", answer["icons"][0]["window"]}, {"id", 7},
                   {"gesture", "right"}});
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    // A right click ends with the button going up. The message for the press may be seen first, so
    // the test waits for the last one.
    EXPECT_TRUE(WaitUntil([&] { return seen_.iconMessage.load() == WM_RBUTTONUP; }));
    answer = Call({{"command", "icon-click"}, {"window", 1}, {"id", 7}});
    EXPECT_EQ(answer["error"], "no such icon");
}

TEST_F(AutomationChannel, MalformedRequestsAreAnsweredWithAnError) {
    // Each line is sent as it stands, and the error has to begin with the given words. In the last
    // two cases 0 and 1024 are both refused as system messages: 1024 is WM_USER, where the private
    // messages begin.
    const struct {
        const char* line;
        const char* errorStart;
    } cases[] = {
        {"not json", "bad request"},
        {"[1,2]", "a request is an object"},
        {R"({"command":7})", "a request is an object"},
        {R"({"command":"fly"})", "unknown command \"fly\""},
        {R"({"command":"click"})", "bad request"},
        {R"({"command":"click","x":"left","y":1})", "bad request"},
        {R"({"command":"click","x":1,"y":1,"button":"middle"})", "button is"},
        {R"({"command":"key","key":999})", "key is a virtual-key code"},
        {R"({"command":"mouse","x":1,"y":1})", "bad request"},
        {R"({"command":"mouse","action":"kick","x":1,"y":1})", "action is"},
        {R"({"command":"mouse","action":"press","x":1,"y":1,"button":"middle"})", "button is"},
        // Numbers that are no whole number in range are refused, not cut to
        // another one (4294967396 would be 100, 4294967361 'A', 4294967298 2).
        {R"({"command":"click","x":4294967396,"y":1})", "x is a whole number"},
        {R"({"command":"click","x":1,"y":-2147483649})", "y is a whole number"},
        {R"({"command":"mouse","action":"move","x":170.5,"y":120})", "x is a whole number"},
        {R"({"command":"mouse","action":"move","x":1e300,"y":120})", "x is a whole number"},
        {R"({"command":"mouse","action":"press","x":true,"y":1})", "x is a whole number"},
        {R"({"command":"key","key":4294967361})", "key is a whole number"},
        {R"({"command":"key","key":65.9})", "key is a whole number"},
        {R"({"command":"broadcast","message":4294967298})", "message is a whole number"},
        {R"({"command":"icon-click","window":1,"id":4294967303})", "id is a whole number"},
        {R"({"command":"choose","id":4294967297})", "id is a whole number"},
        {R"({"command":"click-window","handle":12345})", "no such window"},
        {R"({"command":"icon-click","window":1,"id":1,"gesture":"kick"})", "gesture is"},
        {R"({"command":"picture","handle":1,"path":"/tmp/x.png"})", "no such window"},
        {R"({"command":"broadcast"})", "bad request"},
        {R"({"command":"broadcast","message":0})", "message is a system message"},
        {R"({"command":"broadcast","message":1024})", "message is a system message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Sent as raw text, since a JSON value could not carry the broken line of the first case.
        auto line = client_.CallRaw(c.line);
        ASSERT_TRUE(line);
        const json answer = json::parse(*line);
        EXPECT_FALSE(answer["ok"].get<bool>());
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the error begins with the expected words. An answer without an error gives an empty
        // string and fails.
        EXPECT_EQ(answer.value("error", std::string()).rfind(c.errorStart, 0), 0u) << answer.dump();
    }
    EXPECT_TRUE(Call({{"command", "icons"}})["ok"].get<bool>()) << "the channel still serves";
    EXPECT_TRUE(Call({{"command", "mouse"}, {"action", "move"}, {"x", 170.0}, {"y", 120.0}})["ok"].get<bool>())
        << "a whole number written with a point is that number";
}

TEST_F(AutomationChannel, AThreadThatStopsReadingFailsTheCommandNotTheChannel) {
    // Far shorter than the block in MainProc, so the command gives up while the thread is still
    // held.
    qv::automation::SetCommandLimit(200);
    ASSERT_TRUE(PostMessageW(ui_->main(), kBlock, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return seen_.blocked.load(); }));
    const json answer = Call({{"command", "windows"}});
    EXPECT_FALSE(answer["ok"].get<bool>());
    EXPECT_NE(answer["error"].get<std::string>().find("did not answer in time"), std::string::npos)
        << answer.dump();
    // This one needs nothing from the blocked thread, so it is answered while that thread is still
    // held.
    EXPECT_TRUE(Call({{"command", "icons"}})["ok"].get<bool>());
    Unblock();
    // The cancelled work never runs late; the thread answers again.
    qv::automation::SetCommandLimit(10000);
    EXPECT_TRUE(Find("QvAutomationTestMain", "Test main").is_object());
}

// A client that goes away mid-drag lets go of what it held, where the
// cursor is: the next client and the user find no button down.
TEST_F(AutomationChannel, AClientThatGoesAwayLetsGoOfItsButtons) {
    // Lies outside the test window, which begins at 100, 100. The left button then goes down over
    // the check box, so the client holds two buttons when it leaves.
    ASSERT_TRUE(Call({{"command", "mouse"}, {"action", "press"}, {"button", "right"}, {"x", 20}, {"y", 20}})["ok"]
                    .get<bool>());
    ASSERT_TRUE(Call({{"command", "mouse"}, {"action", "press"}, {"x", 170}, {"y", 120}})["ok"].get<bool>());
    // The high bit says that the button is down at this moment.
    ASSERT_TRUE(GetAsyncKeyState(VK_LBUTTON) & 0x8000);
    client_.Close();
    EXPECT_TRUE(WaitUntil([] { return !(GetAsyncKeyState(VK_LBUTTON) & 0x8000); }));
    EXPECT_TRUE(WaitUntil([] { return !(GetAsyncKeyState(VK_RBUTTON) & 0x8000); }));
    ASSERT_TRUE(client_.Connect(qv::automation::SocketPath("unit")));
    // The release comes at the cursor, still at 170, 120 over the box, so it completes the click
    // and sets the check.
    EXPECT_TRUE(WaitUntil([&] { return Find("Button", "Remember").value("check", -1) == 1; }))
        << "the box was let go of over itself";

    // What a client let go of itself, or clicked, stays as it left it.
    for (const char* action : {"press", "release"})
        ASSERT_TRUE(Call({{"command", "mouse"}, {"action", action}, {"x", 20}, {"y", 20}})["ok"].get<bool>());
    ASSERT_TRUE(Call({{"command", "mouse"}, {"action", "press"}, {"x", 20}, {"y", 20}})["ok"].get<bool>());
    // The click ends with its own release, so the button pressed just before no longer counts as
    // held by the client.
    ASSERT_TRUE(Call({{"command", "click"}, {"x", 20}, {"y", 20}})["ok"].get<bool>());
    // Pressed through the input layer and not through the channel, so closing the client must not
    // release it. If the channel still counted the earlier press as the client's, the button would
    // be up in the check below.
    qv::input::PressButton(qv::input::MouseButton::Left, {20, 20});
    client_.Close();
    ASSERT_TRUE(client_.Connect(qv::automation::SocketPath("unit")));
    EXPECT_TRUE(Call({{"command", "icons"}})["ok"].get<bool>());
    EXPECT_TRUE(GetAsyncKeyState(VK_LBUTTON) & 0x8000) << "a press not of the client is not let go of";
    qv::input::ReleaseButton(qv::input::MouseButton::Left, {20, 20});
}

// The error of a post that failed on the window's thread is that thread's,
// and the answer carries it.
TEST_F(AutomationChannel, UndeliveredInputAnswersWithThePostsError) {
    ASSERT_TRUE(PostMessageW(ui_->main(), kFillQueue, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return seen_.queueFull.load(); }));
    // The window is found by sent work, which the thread still serves, but the press itself has to
    // be posted and the full queue refuses it.
    const json answer = Call({{"command", "mouse"}, {"action", "press"}, {"x", 170}, {"y", 120}});
    // Set before the checks, so the UI thread goes back to its loop whatever they find.
    SetEvent(seen_.drain);
    EXPECT_FALSE(answer["ok"].get<bool>());
    EXPECT_EQ(answer.value("error", std::string()),
              "the input could not be delivered (error " + std::to_string(ERROR_NOT_ENOUGH_QUOTA) + ")");
    // The release below is posted too, so the fillers have to be out of the queue first.
    ASSERT_TRUE(WaitUntil([&] { return seen_.fillersWaiting.load() == 0; }));
    EXPECT_TRUE(Call({{"command", "mouse"}, {"action", "release"}, {"x", 170}, {"y", 120}})["ok"].get<bool>());
}

// A point off the screen lands, as the cursor does, on its edge: the window
// there is found by its thread, so a busy one fails the command in time.
TEST_F(AutomationChannel, InputPastTheScreenEdgeGoesWhereTheCursorStops) {
    // The window now touches the left edge of the screen and covers 100 to 300 downwards. A cursor
    // stopped at x 0 with y 115 is therefore over it.
    ASSERT_TRUE(SetWindowPos(ui_->main(), nullptr, 0, 100, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE));
    json answer = Call({{"command", "mouse"}, {"action", "move"}, {"x", -100000}, {"y", 115}});
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    EXPECT_EQ(answer["hit"], Find("QvAutomationTestMain", "Test main")["handle"]);

    // A window partly off the screen is clicked, and answered, at the edge.
    ASSERT_TRUE(SetWindowPos(ui_->main(), nullptr, -250, 100, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE));
    answer = Call({{"command", "click-window"}, {"handle", HandleNumber(ui_->main())}});
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    // The window spans -250 to 50 across and 100 to 300 down, so its middle is -100, 200. The
    // cursor stops at x 0, which is still inside the window.
    EXPECT_EQ(answer["point"], json::array({0, 200}));
    EXPECT_EQ(answer["hit"], HandleNumber(ui_->main()));

    qv::automation::SetCommandLimit(200);
    ASSERT_TRUE(PostMessageW(ui_->main(), kBlock, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return seen_.blocked.load(); }));
    // The x is the smallest 32-bit number, so it passes the range check and ends at the edge, over
    // the busy window. The client waits five seconds, longer than the command limit and shorter
    // than the block of 20 seconds, so an answer in that time comes from the limit.
    const auto late = client_.Call({{"command", "click"}, {"x", -2147483648LL}, {"y", 150}}, std::chrono::seconds(5));
    // Comes before the checks, because a failed ASSERT leaves the test at once and TearDown would
    // then have to wait for the thread to come free.
    Unblock();
    ASSERT_TRUE(late) << "the channel waited on the busy thread";
    EXPECT_NE(late->value("error", std::string()).find("did not answer in time"), std::string::npos) << late->dump();
}

TEST(AutomationChannelLife, StartsOnceUnderAValidNameAndStopsTwice) {
    qv::test::TempMachineRoot root;
    // Four groups of ten characters make 40, the longest name accepted here; one more makes 41 and
    // is refused. A path separator or a space is refused as well.
    const struct {
        const char* name;
        bool valid;
    } names[] = {{"sample", true},       {"a.b-c_9", true},  {"", false},
                 {"../escape", false},   {"with space", false}, {"x123456789x123456789x123456789x123456789", true},
                 {"x123456789x123456789x123456789x123456789x", false}};
    for (const auto& n : names) EXPECT_EQ(qv::automation::IsValidChannelName(n.name), n.valid) << n.name;

    // The refused start must leave nothing behind, since the next one with a valid name has to
    // succeed.
    EXPECT_FALSE(qv::automation::Start("../escape"));
    ASSERT_TRUE(qv::automation::Start("life"));
    EXPECT_FALSE(qv::automation::Start("life")) << "one channel per process";
    AutomationClient client;
    ASSERT_TRUE(client.Connect(qv::automation::SocketPath("life")));
    EXPECT_TRUE(client.Call({{"command", "icons"}}));
    qv::automation::Stop();
    // The second stop finds no channel and must do nothing.
    qv::automation::Stop();
    EXPECT_FALSE(client.Call({{"command", "icons"}}, std::chrono::seconds(5))) << "the connection is closed";
    // access gives 0 for a path that exists, so any other result means that the socket file is
    // gone.
    EXPECT_NE(access(qv::automation::SocketPath("life").c_str(), F_OK), 0) << "the socket is removed";
    ASSERT_TRUE(qv::automation::Start("life")) << "a stopped channel starts again";
    qv::automation::Stop();
}

}  // namespace
