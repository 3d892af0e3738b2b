// The ATL/WTL shapes: message maps, CWindowImpl, CDialogImpl, CMessageLoop
// with filters and idle handlers, CAppModule and CUpdateUI.
#include <gtest/gtest.h>

#include <thread>

#include "message_recorder.h"
#include "win/atl_app.h"

namespace {

using qv::test::MessageRecorder;

constexpr UINT kPing = WM_USER + 7;
constexpr UINT kChained = WM_USER + 8;
constexpr int kCommand = 3001;

// Has no window of its own: its map runs when PlainWindow's map passes a message on through
// CHAIN_MSG_MAP.
class ChainedMap {
public:
    BEGIN_MSG_MAP(ChainedMap)
        MESSAGE_HANDLER(kChained, OnChained)
    END_MSG_MAP()
    LRESULT OnChained(UINT, WPARAM, LPARAM, BOOL&) { return 55; }
};

// A message is tried against the map entries in order, then against the chained map, and goes to
// the default window procedure if nobody handled it. A handler that clears its handled flag sends
// the message further along that path.
class PlainWindow : public CWindowImpl<PlainWindow, CWindow, CFrameWinTraits>, public ChainedMap {
public:
    DECLARE_WND_CLASS(u"QvTestPlainWindow")
    BEGIN_MSG_MAP(PlainWindow)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(kPing, OnPing)
        COMMAND_ID_HANDLER(kCommand, OnCommand)
        CHAIN_MSG_MAP(ChainedMap)
    END_MSG_MAP()

    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
        // The handle must already be attached when WM_CREATE arrives, so that handlers can use the
        // window's methods while Create is still running.
        created = m_hWnd != nullptr;
        handled = FALSE;  // the default handling still runs
        return 0;
    }
    LRESULT OnPing(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
        // An odd wParam is left to the default handling.
        handled = (wParam % 2) == 0;
        // This value counts only if handled stayed TRUE. For wParam 3 the 4 computed here is
        // dropped and the sender sees the default result, 0.
        return static_cast<LRESULT>(wParam) + 1;
    }
    LRESULT OnCommand(WORD code, WORD id, HWND, BOOL&) {
        commands.push_back({code, id});
        return 0;
    }
    // The handle comes as an argument because m_hWnd is no longer the place to find it once the
    // window has gone.
    void OnFinalMessage(HWND window) override { finalWindow = window; }

    bool created = false;
    std::vector<std::pair<WORD, WORD>> commands;
    HWND finalWindow = nullptr;
};

TEST(AtlWindows, AMessageMapRoutesHandlersCommandsAndChains) {
    PlainWindow window;
    RECT rect{10, 20, 110, 70};
    ASSERT_NE(window.Create(nullptr, rect, u"plain"), nullptr);
    EXPECT_TRUE(window.created);
    // WS_CAPTION consists of two style bits, so the masked value is compared with the whole
    // constant; a nonzero test would accept just one of them.
    EXPECT_EQ(window.GetStyle() & WS_CAPTION, WS_CAPTION);
    struct Case {
        UINT message;
        WPARAM wParam;
        LRESULT expected;
    };
    const Case cases[] = {{kPing, 2, 3}, {kPing, 3, 0}, {kChained, 0, 55}, {WM_USER + 99, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(window.SendMessage(c.message, c.wParam), c.expected) << c.message;
    window.SendMessage(WM_COMMAND, MAKEWPARAM(kCommand, BN_CLICKED), 0);
    // This id has no entry in the map, so the command list must stay at one.
    window.SendMessage(WM_COMMAND, MAKEWPARAM(kCommand + 1, BN_CLICKED), 0);
    ASSERT_EQ(window.commands.size(), 1u);
    EXPECT_EQ(window.commands[0].second, kCommand);
    // Saved first, because destruction sets m_hWnd to null.
    const HWND handle = window.m_hWnd;
    EXPECT_TRUE(window.DestroyWindow());
    EXPECT_EQ(window.finalWindow, handle);
    EXPECT_EQ(window.m_hWnd, nullptr);
}

TEST(AtlWindows, CWindowCentresOnItsParent) {
    MessageRecorder recorder;
    HWND parent = recorder.CreateRecorderWindow(WS_POPUP, nullptr, 0, 0, {100, 100, 500, 300});
    CWindow child(recorder.CreateRecorderWindow(WS_POPUP, parent, 0, 0, {0, 0, 100, 50}));
    EXPECT_TRUE(child.CenterWindow());
    RECT rect{};
    child.GetWindowRect(&rect);
    // The parent spans 100 to 500 across and 100 to 300 down, so its centre is (300, 200). Half of
    // the 100 by 50 child is taken off: 300 - 50 = 250 and 200 - 25 = 175.
    EXPECT_EQ(rect.left, 250);
    EXPECT_EQ(rect.top, 175);
    // Destroying the owner also destroys the popup it owns; the CWindow wrapper does not do that
    // by itself.
    DestroyWindow(parent);
    MessageRecorder::Pump();
}

constexpr WORD kAtlDialogId = 950;
constexpr int kName = 20;

class NameDialog : public CDialogImpl<NameDialog>, public CMessageFilter {
public:
    // CDialogImpl looks up its template through this name, so it must equal the id registered
    // before DoModal.
    enum { IDD = kAtlDialogId };
    BEGIN_MSG_MAP(NameDialog)
        MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
        COMMAND_ID_HANDLER(IDOK, OnClose)
        COMMAND_ID_HANDLER(IDCANCEL, OnClose)
    END_MSG_MAP()

    BOOL PreTranslateMessage(MSG* message) override { return IsDialogMessage(message); }
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM init, BOOL&) {
        initParam = init;
        ExecuteDlgInit(IDD);
        SetDlgItemText(kName, u"Ada");
        // Keys arrive as if typed: Enter on the edit.
        PostMessageW(GetDlgItem(kName), WM_KEYDOWN, VK_RETURN, 0);
        // TRUE leaves the choice of the initial focus to the dialog manager.
        return TRUE;
    }
    LRESULT OnClose(WORD, WORD id, HWND, BOOL&) {
        WCHAR text[32];
        // The text has to be read before EndDialog, while the edit control still exists. The size
        // of 32 includes the terminator.
        GetDlgItemText(kName, text, 32);
        name = text;
        // The command id becomes the return value of DoModal, so one handler can serve both OK and
        // Cancel.
        EndDialog(id);
        return 0;
    }
    void OnFinalMessage(HWND) override { finalMessage = true; }

    LPARAM initParam = 0;
    std::u16string name;
    bool finalMessage = false;
};

TEST(AtlWindows, AModalCDialogImplEndsFromItsCommandHandler) {
    qv::ui::DialogTemplate t;
    t.id = kAtlDialogId;
    t.width = 100;
    t.height = 40;
    // Enter in the edit reaches OnClose through the default button: the dialog manager turns the
    // key into a command with the id of the BS_DEFPUSHBUTTON control.
    t.controls = {{WC_EDITW, u"", kName, WS_VISIBLE | WS_TABSTOP, 0, 4, 4, 80, 12},
                  {WC_BUTTONW, u"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 4, 20, 40, 14}};
    qv::ui::RegisterDialogTemplate(t);
    NameDialog dialog;
    // The 9 travels through DoModal to OnInitDialog as its init parameter.
    EXPECT_EQ(dialog.DoModal(nullptr, 9), IDOK);
    EXPECT_EQ(dialog.initParam, 9);
    EXPECT_EQ(dialog.name, u"Ada");
    EXPECT_TRUE(dialog.finalMessage);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

// Notes its id in a vector shared by the filters of one case, so the vector shows who was asked
// and in which order.
class RecordingFilter : public CMessageFilter {
public:
    RecordingFilter(std::vector<int>& order, int id, bool swallow, CMessageLoop* removeFrom = nullptr)
        : order_(order), id_(id), swallow_(swallow), removeFrom_(removeFrom) {}
    BOOL PreTranslateMessage(MSG* message) override {
        // Other messages also pass through the loop; ignoring them keeps the recorded order to
        // kPing alone.
        if (message->message != kPing) return FALSE;
        order_.push_back(id_);
        // Changes the loop's filter list while the loop is walking it. The walk must still reach
        // the older filter, which is why that case expects {2, 1}.
        if (removeFrom_) removeFrom_->RemoveMessageFilter(this);
        // TRUE ends the handling of the message, so older filters are not asked.
        return swallow_ ? TRUE : FALSE;
    }

private:
    std::vector<int>& order_;
    int id_;
    bool swallow_;
    CMessageLoop* removeFrom_;
};

// Drives the loop from inside: the first idle call posts the message under test, the second posts
// the quit message. Without the second, Run would not return.
class CountingIdle : public CIdleHandler {
public:
    BOOL OnIdle() override {
        ++calls;
        // With no window the message goes to the thread's own queue, where the filters see it but
        // no window procedure does.
        if (calls == 1) PostMessageW(nullptr, kPing, 0, 0);
        if (calls == 2) PostQuitMessage(4);
        return FALSE;
    }
    int calls = 0;
};

TEST(AtlWindows, AMessageLoopAsksFiltersNewestFirstAndRunsIdleHandlers) {
    struct Case {
        const char* name;
        bool newestSwallows;
        bool newestRemovesItself;
        std::vector<int> expectedOrder;
    };
    const Case cases[] = {
        {"the newest filter swallows", true, false, {2}},
        {"both are asked", false, false, {2, 1}},
        {"a filter removes itself while asked", false, true, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new loop for each case, so filters still registered at the end of one do not carry
        // over into the next.
        CMessageLoop loop;
        std::vector<int> order;
        RecordingFilter older(order, 1, false);
        RecordingFilter newer(order, 2, c.newestSwallows, c.newestRemovesItself ? &loop : nullptr);
        CountingIdle idle;
        loop.AddMessageFilter(&older);
        loop.AddMessageFilter(&newer);
        loop.AddIdleHandler(&idle);
        // Run returns the exit code given to PostQuitMessage.
        EXPECT_EQ(loop.Run(), 4);
        EXPECT_EQ(order, c.expectedOrder);
        EXPECT_EQ(idle.calls, 2);
        // Removing a filter that is no longer registered gives FALSE.
        EXPECT_EQ(loop.RemoveMessageFilter(&newer), c.newestRemovesItself ? FALSE : TRUE);
    }
}

TEST(AtlWindows, TheAppModuleKeepsOneLoopPerThread) {
    CAppModule module;
    ASSERT_EQ(module.Init(nullptr, nullptr), S_OK);
    CMessageLoop mine;
    CMessageLoop second;
    EXPECT_TRUE(module.AddMessageLoop(&mine));
    // This thread already has a loop, so a second is refused and the first stays in place.
    EXPECT_FALSE(module.AddMessageLoop(&second));
    EXPECT_EQ(module.GetMessageLoop(), &mine);
    CMessageLoop other;
    std::thread([&] {
        // The loop registered by the main thread is not visible here. A thread has to add and
        // remove its own.
        EXPECT_EQ(module.GetMessageLoop(), nullptr);
        EXPECT_TRUE(module.AddMessageLoop(&other));
        EXPECT_EQ(module.GetMessageLoop(), &other);
        EXPECT_TRUE(module.RemoveMessageLoop());
    }).join();
    EXPECT_EQ(module.GetMessageLoop(), &mine);
    EXPECT_TRUE(module.RemoveMessageLoop());
    EXPECT_FALSE(module.RemoveMessageLoop());
    module.Term();
}

constexpr int kUpdated = 30;

class Panel : public CUpdateUI<Panel> {
public:
    BEGIN_UPDATE_UI_MAP(Panel)
        UPDATE_ELEMENT(kUpdated, UPDUI_CHILDWINDOW)
    END_UPDATE_UI_MAP()
};

TEST(AtlWindows, UpdateUIAppliesStateToChildWindows) {
    MessageRecorder recorder;
    HWND container = recorder.CreateRecorderWindow();
    // For a child window the menu argument carries the control id, which is how the update map's
    // entry finds this button. The check box style gives it a check state to read back.
    HWND button = CreateWindowExW(0, WC_BUTTONW, u"Go", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 10, 10, container,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kUpdated)), nullptr, nullptr);
    Panel panel;
    EXPECT_TRUE(panel.UIAddChildWindowContainer(container));
    EXPECT_TRUE(panel.UIEnable(kUpdated, FALSE));
    EXPECT_TRUE(panel.UISetCheck(kUpdated, BST_CHECKED));
    EXPECT_TRUE(panel.UISetText(kUpdated, u"Stop"));
    // Ids without an entry in the update map are refused.
    EXPECT_FALSE(panel.UIEnable(kUpdated + 1, FALSE));
    // The setters above only note the new state; the button changes when UIUpdateChildWindows
    // applies it.
    EXPECT_TRUE(IsWindowEnabled(button));
    panel.UIUpdateChildWindows();
    EXPECT_FALSE(IsWindowEnabled(button));
    EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(qv::ui::WindowText(button), u"Stop");
    DestroyWindow(container);
    MessageRecorder::Pump();
}

}  // namespace
