// Dialogs from templates: modal loops, EndDialog, WM_QUIT inside a modal
// loop, the dialog keys, the standard controls and message boxes.
#include <gtest/gtest.h>

#include "message_recorder.h"
#include "win/dialog.h"

namespace {

using qv::test::Delivery;
using qv::test::MatchesSequence;
using qv::test::MessageRecorder;

// The fixture registers one template under this id; 901 is left unregistered so that the missing
// template test has an id to fail on.
constexpr WORD kDialogId = 900;
constexpr int kEdit = 10;
constexpr int kCheck = 11;
constexpr int kRadioA = 12;
constexpr int kRadioB = 13;
constexpr int kProgress = 14;
constexpr int kLabel = 15;
constexpr int kApply = 16;
constexpr int kPassword = 17;
// TestDialogProc ends the dialog with 77 on kEndWith and with 78 on kOpenNested, so the result of
// DialogBoxParamW tells which message closed the dialog.
constexpr UINT kEndWith = WM_USER + 50;
constexpr UINT kOpenNested = WM_USER + 51;

// The order of the controls is the tab order, and the focus tests depend on it. The label has no
// WS_TABSTOP, so the first stop is kEdit. The radio group starts at kRadioA and ends where
// kProgress brings the next WS_GROUP, which keeps the check box and the later buttons out of it.
qv::ui::DialogTemplate EveryControl() {
    qv::ui::DialogTemplate t;
    t.id = kDialogId;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER;
    t.width = 200;
    t.height = 120;
    t.caption = u"Every control";
    const DWORD tab = WS_VISIBLE | WS_TABSTOP;
    t.controls = {
        {WC_STATICW, u"Name:", kLabel, WS_VISIBLE, 0, 4, 4, 40, 10},
        {WC_EDITW, u"", kEdit, tab | ES_AUTOHSCROLL, 0, 50, 4, 100, 12},
        {WC_EDITW, u"", kPassword, tab | ES_PASSWORD, 0, 50, 20, 100, 12},
        {WC_BUTTONW, u"Remember", kCheck, tab | BS_AUTOCHECKBOX, 0, 4, 36, 80, 10},
        {WC_BUTTONW, u"A", kRadioA, tab | WS_GROUP | BS_AUTORADIOBUTTON, 0, 4, 50, 40, 10},
        {WC_BUTTONW, u"B", kRadioB, WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 50, 50, 40, 10},
        {PROGRESS_CLASSW, u"", kProgress, WS_VISIBLE | WS_GROUP, 0, 4, 64, 150, 8},
        {WC_BUTTONW, u"Apply", kApply, tab | BS_PUSHBUTTON, 0, 4, 100, 50, 14},
        {WC_BUTTONW, u"OK", IDOK, tab | BS_DEFPUSHBUTTON, 0, 60, 100, 50, 14},
        {WC_BUTTONW, u"Cancel", IDCANCEL, tab | BS_PUSHBUTTON, 0, 120, 100, 50, 14},
    };
    return t;
}

// The dialog procedure of the tests: records into g_recorder, ends on
// kEndWith (wParam the result), opens a nested modal dialog on kOpenNested,
// records WM_COMMAND ids.
MessageRecorder* g_recorder = nullptr;
// Filled by TestDialogProc for whichever dialog is running, nested ones included; a test clears it
// when it wants the commands of one step alone.
std::vector<int> g_commands;
// Written once the nested dialog has returned, and so before the outer one ends; a test may read
// it as soon as its own DialogBoxParamW call is back.
INT_PTR g_nestedResult = 0;

INT_PTR CALLBACK TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages numbered below WM_INITDIALOG are left out of the capture. The delivery is entered
    // as Sent without being worked out, even for kEndWith, which arrives by post, so tests on
    // these entries compare the message number and not the delivery.
    if (g_recorder && message >= WM_INITDIALOG)
        g_recorder->Record({dialog, message, Delivery::Sent, wParam, lParam});
    switch (message) {
    case WM_INITDIALOG:
        // The creation parameter doubles as a message number. Posting it, rather than acting on it
        // here, means it is handled only after the dialog is set up and its loop runs. With 0
        // nothing is posted and the dialog stays open until something else ends it.
        if (lParam) PostMessageW(dialog, static_cast<UINT>(lParam), 0, 0);
        // TRUE leaves the choice of the first focus to the dialog manager, which the tab stop test
        // relies on.
        return TRUE;
    case kEndWith:
        EndDialog(dialog, 77);
        return TRUE;
    case kOpenNested:
        // The inner dialog is owned by this one and gets kEndWith as its parameter, so it closes
        // itself with 77. The call returns only after that, and then the outer dialog is ended
        // with 78.
        g_nestedResult = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kDialogId), dialog, TestDialogProc, kEndWith);
        EndDialog(dialog, 78);
        return TRUE;
    case WM_COMMAND:
        // The low word is the control id. The notification code in the high word is dropped, so a
        // click and an edit notification look alike here.
        g_commands.push_back(LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

class Dialogs : public ::testing::Test {
protected:
    // Creating the owner produces messages of its own; they are pumped and cleared so that a
    // test's capture starts empty.
    void SetUp() override {
        qv::ui::RegisterDialogTemplate(EveryControl());
        g_recorder = &recorder;
        g_commands.clear();
        owner = recorder.CreateRecorderWindow();
        MessageRecorder::Pump();
        recorder.Clear();
    }
    void TearDown() override {
        // The pointer goes first, because the recorder is a member of the fixture and must not be
        // reached through the global once the fixture is gone.
        g_recorder = nullptr;
        DestroyWindow(owner);
        // Messages still queued on this thread would otherwise be met by the next test.
        MessageRecorder::Pump();
    }
    HWND Modeless() { return CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDialogId), owner, TestDialogProc, 0); }

    MessageRecorder recorder;
    HWND owner = nullptr;
};

TEST_F(Dialogs, AModalDialogRunsUntilEndDialogAndFreesItsOwner) {
    // WM_INITDIALOG posts kEndWith, the modal loop dispatches it, and EndDialog makes 77 the
    // result of this call.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kDialogId), owner, TestDialogProc, kEndWith), 77);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // No window filter is given, since the dialog's handle is known only from the capture itself.
    const auto seen = recorder.SeenOf({WM_INITDIALOG, kEndWith});
    ASSERT_EQ(seen.size(), 2u);
    // The dialog is already destroyed when the modal call returns, so its recorded handle is
    // stale.
    EXPECT_FALSE(IsWindow(seen[0].window));
    EXPECT_EQ(seen[0].message, WM_INITDIALOG);
    EXPECT_EQ(seen[1].message, kEndWith);
    // The owner was disabled while the dialog ran.
    EXPECT_TRUE(MatchesSequence(recorder.SeenOf({WM_ENABLE}, owner),
                                {{WM_ENABLE, Delivery::Sent, FALSE, 0}, {WM_ENABLE, Delivery::Sent, TRUE, 0}}));
}

TEST_F(Dialogs, NestedModalLoopsEndInnermostFirst) {
    // The outer dialog posts itself kOpenNested, and its handler blocks in the inner loop. 77 is
    // therefore stored before 78 comes back.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kDialogId), owner, TestDialogProc, kOpenNested), 78);
    EXPECT_EQ(g_nestedResult, 77);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(Dialogs, AQuitMetInsideAModalLoopIsPostedAgainForTheOuterLoop) {
    PostQuitMessage(5);
    // The parameter 0 posts no ending message, so the quit alone can end this loop, and the result
    // is 0.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kDialogId), owner, TestDialogProc, 0), 0);
    MSG message;
    // The exit code 5 must survive the second posting. Removing the message also keeps it away
    // from the pump in TearDown.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 5u);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(Dialogs, AMissingTemplateFails) {
    // Clearing the error first shows that the code read below was set by the failing call. The
    // modal form reports failure as -1 and the modeless form as a null handle.
    SetLastError(0);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(901), owner, TestDialogProc, 0), -1);
    EXPECT_EQ(GetLastError(), 1814u);
    EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(901), owner, TestDialogProc, 0), nullptr);
}

TEST_F(Dialogs, TheFirstTabStopHasTheFocusAndTheDefaultButtonIsKnown) {
    HWND dialog = Modeless();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kEdit));
    // The answer packs the id of the default button in the low word and DC_HASDEFID in the high
    // word.
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
    EXPECT_EQ(GetDlgItem(dialog, 4242), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
    DestroyWindow(dialog);
}

// The message is built by hand and goes straight to IsDialogMessageW, without passing through the
// queue.
MSG Key(HWND window, UINT message, WPARAM key) {
    MSG m;
    m.hwnd = window;
    m.message = message;
    m.wParam = key;
    return m;
}

TEST_F(Dialogs, DialogKeysMoveTheFocusAndSendCommands) {
    struct Case {
        const char* name;
        int focusId;
        WPARAM key;
        WORD defaultId;
        int expectedFocus;    // 0: unchanged
        int expectedCommand;  // 0: none
    };
    // The last Enter row has kApply focused while the default id is IDOK and expects kApply: a
    // focused push button wins over the default id. With an edit focused, the default id decides.
    const Case cases[] = {
        {"tab to the next stop", kEdit, VK_TAB, IDOK, kPassword, 0},
        {"tab past the group", kCheck, VK_TAB, IDOK, kRadioA, 0},
        {"tab wraps to the first stop", IDCANCEL, VK_TAB, IDOK, kEdit, 0},
        {"enter sends the default id", kEdit, VK_RETURN, IDOK, 0, IDOK},
        {"enter sends a changed default id", kEdit, VK_RETURN, kApply, 0, kApply},
        {"enter clicks the focused push button", kApply, VK_RETURN, IDOK, 0, kApply},
        {"escape sends cancel", kCheck, VK_ESCAPE, IDOK, 0, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each row keeps a changed default id or focus from reaching the next
        // one.
        HWND dialog = Modeless();
        SendMessageW(dialog, DM_SETDEFID, c.defaultId, 0);
        HWND focus = GetDlgItem(dialog, c.focusId);
        SetFocus(focus);
        // Cleared after the focus is set, so that only commands caused by the key are compared.
        g_commands.clear();
        MSG key = Key(focus, WM_KEYDOWN, c.key);
        EXPECT_TRUE(IsDialogMessageW(dialog, &key));
        MessageRecorder::Pump();
        EXPECT_EQ(GetFocus(), c.expectedFocus ? GetDlgItem(dialog, c.expectedFocus) : focus);
        EXPECT_EQ(g_commands, c.expectedCommand ? std::vector<int>{c.expectedCommand} : std::vector<int>{});
        DestroyWindow(dialog);
    }
}

TEST_F(Dialogs, TypedKeysReachTheFocusedEditThroughTheDialog) {
    HWND dialog = Modeless();
    SendDlgItemMessageW(dialog, kEdit, EM_LIMITTEXT, 3, 0);
    HWND edit = GetDlgItem(dialog, kEdit);
    // The limit of 3 shapes the result: A, B and 1 give "ab1", C is refused, backspace leaves
    // "ab", and Z makes "abz". The letters are lower case because no shift key is down.
    for (WPARAM key : {WPARAM('A'), WPARAM('B'), WPARAM('1'), WPARAM('C'), WPARAM(VK_BACK), WPARAM('Z')}) {
        MSG down = Key(edit, WM_KEYDOWN, key);
        EXPECT_TRUE(IsDialogMessageW(dialog, &down));
        MSG next;
        // TranslateMessage made the character the next message.
        ASSERT_TRUE(PeekMessageW(&next, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(next.message, WM_CHAR);
        EXPECT_TRUE(IsDialogMessageW(dialog, &next));
    }
    WCHAR text[16];
    GetDlgItemTextW(dialog, kEdit, text, 16);
    EXPECT_EQ(std::u16string(text), u"abz");
    EXPECT_EQ(IsDialogMessageW(dialog, nullptr), FALSE);
    // A key for a window outside the dialog is not consumed, even when it is a dialog key such as
    // Tab.
    MSG foreign = Key(owner, WM_KEYDOWN, VK_TAB);
    EXPECT_EQ(IsDialogMessageW(dialog, &foreign), FALSE);
    DestroyWindow(dialog);
}

TEST_F(Dialogs, ControlsKeepTheirState) {
    HWND dialog = Modeless();
    struct Step {
        const char* name;
        int id;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        UINT query;  // message whose answer is checked afterwards
        LRESULT expected;
    };
    // The rows run in order on one dialog and build on each other. The step row starts at 10, the
    // top of the new range; adding the default step of 10 gives 20, and wrapping over the 11
    // positions from 0 to 10 leaves 20 - 11 = 9.
    const Step steps[] = {
        {"check box starts clear", kCheck, WM_NULL, 0, 0, BM_GETCHECK, BST_UNCHECKED},
        {"a click ticks it", kCheck, BM_CLICK, 0, 0, BM_GETCHECK, BST_CHECKED},
        {"a second click clears it", kCheck, BM_CLICK, 0, 0, BM_GETCHECK, BST_UNCHECKED},
        {"radio A clicked", kRadioA, BM_CLICK, 0, 0, BM_GETCHECK, BST_CHECKED},
        {"radio B clicked", kRadioB, BM_CLICK, 0, 0, BM_GETCHECK, BST_CHECKED},
        {"radio A cleared by B", kRadioA, WM_NULL, 0, 0, BM_GETCHECK, BST_UNCHECKED},
        {"check box outside the radio group", kCheck, WM_NULL, 0, 0, BM_GETCHECK, BST_UNCHECKED},
        {"progress set", kProgress, PBM_SETPOS, 40, 0, PBM_GETPOS, 40},
        {"progress clamped", kProgress, PBM_SETPOS, 400, 0, PBM_GETPOS, 100},
        {"progress new range", kProgress, PBM_SETRANGE32, 0, 10, PBM_GETPOS, 10},
        {"progress step wraps", kProgress, PBM_STEPIT, 0, 0, PBM_GETPOS, 9},
        {"password edit has a mask", kPassword, WM_NULL, 0, 0, EM_GETPASSWORDCHAR, 0x25CF},
        {"plain edit has none", kEdit, WM_NULL, 0, 0, EM_GETPASSWORDCHAR, 0},
        {"edit limit", kEdit, EM_LIMITTEXT, 8, 0, EM_GETLIMITTEXT, 8},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // WM_NULL marks a row that only queries the state left by earlier rows.
        if (s.message != WM_NULL) SendDlgItemMessageW(dialog, s.id, s.message, s.wParam, s.lParam);
        EXPECT_EQ(SendDlgItemMessageW(dialog, s.id, s.query, 0, 0), s.expected);
    }
    EXPECT_TRUE(CheckDlgButton(dialog, kCheck, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kCheck), BST_CHECKED);
    EXPECT_TRUE(SetDlgItemInt(dialog, kLabel, 42, FALSE));
    BOOL translated = FALSE;
    EXPECT_EQ(GetDlgItemInt(dialog, kLabel, &translated, FALSE), 42u);
    EXPECT_TRUE(translated);
    // The text does not start with a digit, so the value is 0 and the flag, still TRUE from the
    // call before, must turn FALSE.
    SetDlgItemTextW(dialog, kLabel, u"x1");
    EXPECT_EQ(GetDlgItemInt(dialog, kLabel, &translated, FALSE), 0u);
    EXPECT_FALSE(translated);
    // Clicks and edits notify the dialog.
    EXPECT_NE(std::find(g_commands.begin(), g_commands.end(), kCheck), g_commands.end());
    DestroyWindow(dialog);
}

TEST_F(Dialogs, MessageBoxesAreRecordedAndAnsweredFromTheScript) {
    qv::ui::ClearMessageBoxCalls();
    // One scripted answer serves one box. The second box finds the script used up and gets IDYES,
    // the default for MB_YESNO, and the third gets IDOK.
    qv::ui::ScriptMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(owner, u"Really?", u"Tray", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxW(owner, u"Again?", u"Tray", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxW(nullptr, u"Done", nullptr, MB_OK | MB_ICONINFORMATION), IDOK);
    const auto calls = qv::ui::MessageBoxCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, u"Really?");
    EXPECT_EQ(calls[0].caption, u"Tray");
    EXPECT_EQ(calls[0].owner, owner);
    EXPECT_EQ(calls[2].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(calls[2].answer, IDOK);
}

}  // namespace
