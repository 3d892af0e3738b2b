// The main window's message and command tables against the simulated
// service: what each message or command asks of the service (its call
// record) or of the tray's own objects, and what it changes.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

#include "core/login_object.h"
#include "core/tray_process_state.h"
#include "alert_modal_capture.h"
#include "main_dialog_fixture.h"
#include "win/input.h"
#include "win/registry.h"
#include "win/shellapi.h"

namespace qvtraytest {
namespace {

// ActionOf returns this for a call that carries no action number, and Actions drops it, so a test
// compares its expected list with action numbers alone.
constexpr int kNone = -1;

// A record's positional parameters, each its own JSON text.
std::vector<nlohmann::json> ParametersOf(const qv::consumer::CallRecord& call) {
    // The parameters are joined by the three characters ~"", and the split is purely textual. It
    // relies on that sequence not occurring inside a parameter's own JSON text.
    static const std::string kSeparator = "~\"\"";
    std::vector<nlohmann::json> parameters;
    std::size_t start = 0;
    for (;;) {
        // For the last parameter find gives npos, and substr then takes everything up to the end
        // of the text, so the tail needs no case of its own. A text without a separator yields one
        // parameter.
        const std::size_t end = call.parameters.find(kSeparator, start);
        // The final false turns parse exceptions off: a malformed or empty piece becomes a
        // discarded JSON value, which fails a later type check or comparison instead of throwing
        // out of the test.
        parameters.push_back(nlohmann::json::parse(call.parameters.substr(start, end - start), nullptr, false));
        if (end == std::string::npos) return parameters;
        start = end + kSeparator.size();
    }
}

// The action number of a RequestActionWithData record; kNone for another call.
int ActionOf(const qv::consumer::CallRecord& call) {
    if (call.method != "RequestActionWithData") return kNone;
    const auto parameters = ParametersOf(call);
    // The size is tested first, so index 2 is read only when it exists. The action number is the
    // third parameter, after the target's name and the listener's name; a value that is not an
    // integer counts as no action.
    if (parameters.size() < 3 || !parameters[2].is_number_integer()) return kNone;
    return parameters[2].get<int>();
}

// Keeps the order of the calls and any repeats, so comparing with {8} fails both when action 8 is
// missing and when it was requested twice. Calls to other methods leave no trace in the result.
std::vector<int> Actions(const std::vector<qv::consumer::CallRecord>& calls) {
    std::vector<int> actions;
    for (const auto& call : calls) {
        if (const int action = ActionOf(call); action != kNone) actions.push_back(action);
    }
    return actions;
}

using MainDialogTableTest = MainDialogTest;

// Each row sets what the scripted window reports about its progress dialog, posts one message and
// compares the complete list of requested actions. The first three rows use modes in which closing
// would request action 8, yet they expect their own action alone.
TEST_F(MainDialogTableTest, MessagesAskTheInstallationManagerForTheirActions) {
    struct Case {
        const char* what;
        UINT message;
        LPARAM lParam;
        // With false here a closing message requests nothing, even in mode 1, where it would
        // otherwise request action 8.
        bool progressShown;
        // On closing with lParam 0, modes 1, 4 and 5 lead to action 8, while 0, 2 and 3 lead to
        // none.
        INT progressMode;
        // TRUE suppresses the closing action: mode 1 with this set expects an empty list, where
        // the same mode without it expects {8}.
        BOOL progressPending;
        std::vector<int> actions;
    };
    const Case cases[] = {
        {"reboot, then closing without a request", QV_WM_PROGRESSDIALOGREBOOT, 0, true, 1, FALSE, {1}},
        {"choice 2, then closing without a request", QV_WM_PROGRESSDIALOGACTION2, 0, true, 4, FALSE, {2}},
        {"start the frame, then closing without a request", QV_WM_PROGRESSDIALOGACTION11, 0, true, 5, FALSE, {11}},
        {"closing after success", QV_WM_PROGRESSDIALOGCLOSING, 0, true, 1, FALSE, {8}},
        {"closing after a warning", QV_WM_PROGRESSDIALOGCLOSING, 0, true, 4, FALSE, {8}},
        {"closing after information", QV_WM_PROGRESSDIALOGCLOSING, 0, true, 5, FALSE, {8}},
        {"closing during progress", QV_WM_PROGRESSDIALOGCLOSING, 0, true, 0, FALSE, {}},
        {"closing after an error", QV_WM_PROGRESSDIALOGCLOSING, 0, true, 2, FALSE, {}},
        {"closing after a download error", QV_WM_PROGRESSDIALOGCLOSING, 0, true, 3, FALSE, {}},
        {"closing with a restart pending", QV_WM_PROGRESSDIALOGCLOSING, 0, true, 1, TRUE, {}},
        {"closing without a progress window", QV_WM_PROGRESSDIALOGCLOSING, 0, false, 1, FALSE, {}},
        {"closing with 1000 after success", QV_WM_PROGRESSDIALOGCLOSING, 1000, true, 1, FALSE, {}},
        {"closing with 1000 after a warning", QV_WM_PROGRESSDIALOGCLOSING, 1000, true, 4, FALSE, {}},
        {"closing with 1000 after information", QV_WM_PROGRESSDIALOGCLOSING, 1000, true, 5, FALSE, {}},
        {"sign-in from the progress dialog", QV_WM_SHOWLOGINFROMPROGRESS, 0, true, 1, FALSE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The call record grows across rows. Without clearing it, the actions of earlier rows
        // would be counted again in this one.
        m_service.Core().Calls().Clear();
        m_dialog->progressShown = c.progressShown;
        m_dialog->progressMode = c.progressMode;
        m_dialog->progressPending = c.progressPending;
        // A posted message has not been handled when PostMessage returns, so the record is read
        // only after Fence().
        ASSERT_TRUE(m_dialog->PostMessage(c.message, 0, c.lParam));
        ASSERT_TRUE(Fence());
        EXPECT_EQ(Actions(Calls()), c.actions);
    }
}

TEST_F(MainDialogTableTest, AnInstallationActionGoesFromTheListenerToTheInstallationManager) {
    ASSERT_TRUE(m_dialog->PostMessage(QV_WM_PROGRESSDIALOGACTION2));
    ASSERT_TRUE(Fence());
    const auto calls = CallsOf("RequestActionWithData");
    // The size is asserted before calls[0] is read, since indexing an empty vector is undefined.
    // The same holds for the parameters and the nested arrays below.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].contract, "framework.ActionBroker");
    EXPECT_EQ(calls[0].object, "ActionBroker");
    const auto parameters = ParametersOf(calls[0]);
    ASSERT_EQ(parameters.size(), 4u) << calls[0].parameters;
    EXPECT_EQ(parameters[0], "InstallationManager");
    // The second parameter names the sender, here the alert listener, while the first names the
    // receiver of the action.
    EXPECT_EQ(parameters[1], qv::ToUtf8(ListenerName()));
    EXPECT_EQ(parameters[2], 2);
    // One package, one value of type 6 holding an empty alert response.
    const auto& data = parameters[3];
    ASSERT_TRUE(data.is_array() && data.size() == 1) << calls[0].parameters;
    const auto& values = data[0]["dataValues"];
    ASSERT_TRUE(values.is_array() && values.size() == 1) << calls[0].parameters;
    EXPECT_EQ(values[0]["valueType"], 6);
    ASSERT_EQ(values[0]["values"].size(), 1u);
    // The single value is a string that itself holds JSON. Parsing it again compares the fields by
    // value, so the order of the keys and the spacing do not matter.
    const auto response = nlohmann::json::parse(values[0]["values"][0].get<std::string>(), nullptr, false);
    EXPECT_EQ(response, nlohmann::json::parse(R"({"alertId":"","checkboxValues":0,"data":"","timeout":false})"));
}

TEST_F(MainDialogTableTest, DoubleClickDuringAnUpdateAsksToShowTheProgress) {
    // This flag belongs to the process, not to the window, which is why it is reset below as soon
    // as the click has been handled and before the results are checked.
    qv::tray::ProcessState().updateInstalling.store(TRUE);
    // 202 is the id under which the window installs its notification icon. With the flag set, the
    // double click becomes a request for action 12 and opens no message box.
    ASSERT_TRUE(qv::shell::ClickNotifyIcon(m_dialog->m_hWnd, 202, qv::shell::IconGesture::LeftDoubleClick));
    ASSERT_TRUE(Fence());
    qv::tray::ResetProcessState();
    EXPECT_EQ(Actions(Calls()), std::vector<int>{12});
    EXPECT_TRUE(qv::ui::MessageBoxCalls().empty());
}

// The body runs nothing but Fence(), so the one CancelDownloading call expected here comes from
// the fixture's own work and not from a message or command of this test.
TEST_F(MainDialogTableTest, CancelDownloadingGoesToTheInstallationManager) {
    ASSERT_TRUE(Fence());
    const auto calls = CallsOf("CancelDownloading");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].contract, "framework.updates.InstallationManager");
    EXPECT_EQ(calls[0].object, "InstallationManager");
}

// The message that requests action 11 also starts the emergency timer. Until that timer runs out,
// emergency messages are not allowed, which is the second check.
TEST_F(MainDialogTableTest, StartingTheFrameFromTheProgressDialogArmsTheEmergencyTimer) {
    ASSERT_TRUE(m_dialog->PostMessage(QV_WM_PROGRESSDIALOGACTION11));
    ASSERT_TRUE(Fence());
    EXPECT_EQ(m_dialog->EmergencyTimerId(), CQVTrayMainDialog::kEmergencyTimer);
    EXPECT_FALSE(m_dialog->IsEmergencyAllowed());
}

// WM_COMMAND is sent, not posted, so the listener's lines can be read as soon as SendMessage
// returns. Both ends of the custom command range are tried, and neither may reach the listener.
TEST_F(MainDialogTableTest, CommandsReachTheAlertListener) {
    struct Case {
        WORD command;
        // A line holds the action number, a space and the argument. With an empty argument the
        // trailing space remains, as in "SendDispatcherAction 204 ".
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {CQVTrayMainDialog::kHelp, {"SendDispatcherAction 204 "}},
        {CQVTrayMainDialog::kLaunchMyAccount, {"SendDispatcherAction 230 page=myaccount"}},
        {CQVTrayMainDialog::kBetaFeedback, {"SendDispatcherAction 61 "}},
        {CQVTrayMainDialog::kFirstCustomCommand, {}},
        {CQVTrayMainDialog::kLastCustomCommand, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Seen().Clear();
        m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(c.command, 0), 0);
        EXPECT_EQ(Seen().Lines(), c.seen);
    }
}

// The caption depends on the installation state: 0 and 15 report a file not found, 4 and 5 use the
// plain product name. One box per command is expected in each state.
TEST_F(MainDialogTableTest, OpenUserInterfaceWithoutTheFrameProgramTellsWhy) {
    struct Case {
        INT installationState;
        const char16_t* caption;
    };
    const Case cases[] = {
        {0, u"Quorvel Security File Not Found"},
        {15, u"Quorvel Security File Not Found"},
        {4, u"Quorvel Security"},
        {5, u"Quorvel Security"},
    };
    // Has to exist before the first command, because a modal box would otherwise hold up
    // SendMessage until someone closed it.
    qv::test::ModalCapture modal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installationState);
        // Drops the previous row's box, so the size of 1 below counts this row alone.
        modal.Clear();
        qv::tray::ProcessState().installationState.store(c.installationState);
        m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CQVTrayMainDialog::kOpenUserInterface, 0), 0);
        const auto boxes = modal.Shown();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Title(), qv::ToUtf8(c.caption));
    }
    // The installation state is shared by the process, and the last row leaves 5 in it. Resetting
    // keeps that value from steering later tests.
    qv::tray::ResetProcessState();
}

TEST_F(MainDialogTableTest, HideCommandsHideTheWindow) {
    for (WORD command : {WORD{IDOK}, WORD{1005}, WORD{1006}}) {
        SCOPED_TRACE(command);
        // The previous command hid the window, so it is shown again and checked first; otherwise
        // the final check would pass without the command doing anything.
        m_dialog->ShowWindow(SW_SHOW);
        ASSERT_TRUE(m_dialog->IsWindowVisible());
        EXPECT_EQ(m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0), 0);
        EXPECT_FALSE(m_dialog->IsWindowVisible());
    }
}

TEST_F(MainDialogTableTest, PowerEventsReachTheIdleClientOnlyForSuspendAndResume) {
    struct Case {
        WPARAM event;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {PBT_APMSUSPEND, {"OnStandByInitiated"}},
        {PBT_APMRESUMEAUTOMATIC, {"OnStandByResume"}},
        {PBT_APMQUERYSUSPEND, {}},
        {PBT_APMRESUMECRITICAL, {}},
        {PBT_APMRESUMESUSPEND, {}},
        {PBT_APMPOWERSTATUSCHANGE, {}},
        {PBT_POWERSETTINGCHANGE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        Seen().Clear();
        // The answer is TRUE for each listed event, including those that are not passed on.
        EXPECT_EQ(m_dialog->SendMessage(WM_POWERBROADCAST, c.event, 0), TRUE);
        // A suspend behind it: once that arrived, anything the event sent has
        // too. Counted, since the event may be a suspend itself.
        m_dialog->SendMessage(WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        const auto suspends = [](const std::vector<std::string>& lines) {
            return std::count(lines.begin(), lines.end(), std::string("OnStandByInitiated"));
        };
        // Waits for one suspend more than the row expects. For the suspend row that is 1 + 1 = 2,
        // for the other rows 0 + 1 = 1, so a line from the event itself is not mistaken for the
        // marker's.
        ASSERT_TRUE(PumpUntil([&] { return suspends(Seen().Lines()) == suspends(c.seen) + 1; }));
        auto lines = Seen().Lines();
        // The last line belongs to the marker suspend. What remains is what the event sent: one
        // line for suspend or automatic resume, none for the others.
        lines.pop_back();
        EXPECT_EQ(lines, c.seen);
    }
}

TEST_F(MainDialogTableTest, IdleChangeRemindsOnlyWhenNotificationsWait) {
    m_listener->notifications = false;
    EXPECT_EQ(m_dialog->SendMessage(QV_WM_IDLECHANGED), 0);
    MSG message{};
    // The same id as lower and upper limit picks out this one message and leaves the rest of the
    // queue alone. It can be looked for after SendMessage because the handler posts the reminder
    // instead of showing it directly.
    EXPECT_FALSE(::PeekMessageW(&message, m_dialog->m_hWnd, QV_WM_SHOWNOTIFICATIONTOVIEWALERT,
                                QV_WM_SHOWNOTIFICATIONTOVIEWALERT, PM_REMOVE));
    m_listener->notifications = true;
    m_dialog->SendMessage(QV_WM_IDLECHANGED);
    ASSERT_TRUE(::PeekMessageW(&message, m_dialog->m_hWnd, QV_WM_SHOWNOTIFICATIONTOVIEWALERT,
                               QV_WM_SHOWNOTIFICATIONTOVIEWALERT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
}

// The id and the caption are both looked at. Id 15 with "Use Alert Dialog" sends its response and
// opens the test dialog as well, id 12 with that caption only does its own action, and the unknown
// id 999 still opens the dialog through the caption.
TEST_F(MainDialogTableTest, TestActionsSendTheirRequests) {
    struct Case {
        INT actionId;
        const char16_t* caption;
        // Null marks a row that asks nothing of the service; its effect, if it has one, shows up
        // in the listener's lines.
        const char* method;
        std::size_t count;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {7, u"", "DataSaveValue", 100, {}},
        {9, u"", "RequestActionWithData", 1, {}},
        {12, u"", nullptr, 0, {"SendDispatcherAction 230 page=sync"}},
        {13, u"", nullptr, 0, {"SendDispatcherAction 230 page=pass"}},
        {15, u"", "SendAlertResponse", 1, {}},
        {17, u"", "DataSaveValue", 1, {}},
        {111, u"", "DataSaveValue", 1, {}},
        {14, u"Use Alert Dialog", nullptr, 0, {"ShowAlertTestDialog"}},
        {15, u"Use Alert Dialog", "SendAlertResponse", 1, {"ShowAlertTestDialog"}},
        {999, u"Use Alert Dialog", nullptr, 0, {"ShowAlertTestDialog"}},
        {999, u"Other", nullptr, 0, {}},
        {12, u"Use Alert Dialog", nullptr, 0, {"SendDispatcherAction 230 page=sync"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actionId);
        m_service.Core().Calls().Clear();
        Seen().Clear();
        m_dialog->RunTestAction(c.actionId, c.caption);
        ASSERT_TRUE(Fence());
        if (c.method != nullptr) {
            EXPECT_EQ(CallsOf(c.method).size(), c.count);
        }
        // One call is recorded even when the action asks for nothing, hence the + 1: id 7 gives
        // 100 + 1 = 101 and id 12 gives 0 + 1 = 1. The exact total also catches calls to methods
        // the row does not name.
        EXPECT_EQ(Calls().size(), (c.method != nullptr ? c.count : 0) + 1);
        EXPECT_EQ(Seen().Lines(), c.seen);
    }
}

// Looks inside the requests that the table above only counts: id 17 stores a marketing value with
// its text, and id 9 requests action 108.
TEST_F(MainDialogTableTest, TestActionPathsAndValues) {
    m_dialog->RunTestAction(17, u"");
    m_dialog->RunTestAction(9, u"");
    ASSERT_TRUE(Fence());
    const auto saved = CallsOf("DataSaveValue");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].parameters.find("\"marketing\""), std::string::npos) << saved[0].parameters;
    EXPECT_NE(saved[0].parameters.find("Update Now"), std::string::npos) << saved[0].parameters;
    EXPECT_EQ(Actions(Calls()), std::vector<int>{108});
}

TEST_F(MainDialogTableTest, RunMenuItemFreesItsNameAndIgnoresNull) {
    // A leak of either string fails the sanitizer run.
    EXPECT_TRUE(m_dialog->PostMessage(QV_WM_RUNMENUITEM, 0, 0));
    // An unknown name is still posted, so the result is TRUE. The window finds nothing to run for
    // it and requests no action.
    EXPECT_TRUE(CQVTrayMainDialog::PostRunMenuItem(m_dialog->m_hWnd, u"NoSuchItem"));
    EXPECT_FALSE(CQVTrayMainDialog::PostRunMenuItem(m_dialog->m_hWnd, nullptr));
    // Both posted messages must be taken before the test ends, since the name is freed when its
    // message is handled.
    ASSERT_TRUE(Fence());
    EXPECT_TRUE(CallsOf("RequestActionWithData").empty());
}

// --- Sign-in -------------------------------------------------------------------------------

class SignInObjectBase : public CQVTrayLoginObject {
public:
    // Sets the flag directly, so the signed-on state can be reached without a sign-in taking
    // place.
    void SetSignedOn(bool on) { SetFlags(kSignedOn, on); }
    HRESULT Logout() override {
        // Records first and then runs the real Logout, which clears the signed-on flag that the
        // test reads afterwards.
        Seen().Add("Logout");
        return CQVTrayLoginObject::Logout();
    }
};
using SignInObject = CQVIDLObject<SignInObjectBase>;

// Goes through three states in order: no sign-in object, signed on, signed out. The last one
// depends on the log-out before it, since that is what clears the flag.
TEST_F(MainDialogTableTest, SignInLogsOutOrShowsTheDialog) {
    // Without a sign-in object nothing is shown.
    m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CQVTrayMainDialog::kSignIn, 0), 0);
    EXPECT_TRUE(Seen().Lines().empty());

    // Nothing hands this object to the window; creating it is enough for the next command to find
    // it. The reference taken here is given back at the end, after the last command that uses the
    // object.
    SignInObject* login = nullptr;
    ASSERT_EQ(SignInObject::CreateInstance(&login), S_OK);
    login->AddRef();
    login->SetSignedOn(true);
    m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CQVTrayMainDialog::kSignIn, 0), 0);
    EXPECT_EQ(Seen().Lines(), std::vector<std::string>{"Logout"});
    EXPECT_FALSE(login->IsSignedOn());

    // Signed out: the sign-in dialog's window is made (when its template exists)
    // and a second request shows nothing new; its closing message deletes it.
    qv::ui::DialogTemplate signIn;
    // Registers a bare template only when 380 is missing, so an existing one is used as it is. The
    // popup style is set because the check further down looks for it.
    if (!qv::ui::FindDialogTemplate(380, &signIn)) {
        signIn.id = 380;
        signIn.style = WS_POPUP;
        signIn.width = 100;
        signIn.height = 80;
        qv::ui::RegisterDialogTemplate(signIn);
    }
    // Removes the earlier "Logout" line, so an empty list now proves that the second command did
    // not log out again.
    Seen().Clear();
    m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CQVTrayMainDialog::kSignIn, 0), 0);
    EXPECT_TRUE(Seen().Lines().empty());
    // The command returns no handle, so the new dialog is picked up as the foreground window and
    // then checked not to be the main window itself.
    const HWND shown = ::GetForegroundWindow();
    ASSERT_TRUE(::IsWindow(shown));
    EXPECT_NE(shown, m_dialog->m_hWnd);
    EXPECT_EQ(::GetWindowLongPtrW(shown, GWL_STYLE) & WS_POPUP, static_cast<LONG_PTR>(WS_POPUP));
    // A second request while it exists makes no other window.
    m_dialog->RunTestAction(3, u"");
    EXPECT_EQ(::GetForegroundWindow(), shown);
    // Sent, not posted, so the dialog's window must already be gone when this returns.
    EXPECT_EQ(m_dialog->SendMessage(QV_WM_LOGINDIALOGCLOSING), 0);
    EXPECT_FALSE(::IsWindow(shown));
    login->Release();
}

// --- Shut-down ---------------------------------------------------------------------------------

void SetExitMessageFlag(const DWORD* value) {
    HKEY key = nullptr;
    // Opens the key when it is there and creates it otherwise, so the helper works for the first
    // row as well as for later ones.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Quorvel\\Tray", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A null pointer stands for "no value": the entry is deleted, and the result is ignored
    // because it may not have existed.
    if (value != nullptr) {
        ASSERT_EQ(::RegSetValueExW(key, u"TrayExitMessage", 0, REG_DWORD, reinterpret_cast<const BYTE*>(value),
                                   sizeof(*value)),
                  ERROR_SUCCESS);
    } else {
        ::RegDeleteValueW(key, u"TrayExitMessage");
    }
    ::RegCloseKey(key);
}

// Handles the thread's waiting messages until a quit message turns up. The quit is removed, so it
// cannot be counted for the next row. With an empty queue the result is false and *code stays
// unchanged.
bool TakeQuit(int* code) {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            *code = static_cast<int>(message.wParam);
            return true;
        }
        ::DispatchMessageW(&message);
    }
    return false;
}

// The question is skipped only for a stored 1; a stored 0 and a missing value both ask. Of the
// answers tried, 1525 closes the window, while 1526 and 1 keep it open.
TEST_F(MainDialogTableTest, ShutdownAsksUnlessTheUserSaidNotTo) {
    const DWORD one = 1;
    const DWORD zero = 0;
    struct Case {
        const char* what;
        const DWORD* flag;
        // What the scripted exit dialog returns. The first row uses 1526, which would keep the
        // window open if it were asked, so closing there proves that no question came.
        INT_PTR answer;
        int dialogRuns;
        bool closes;
    };
    const Case cases[] = {
        {"value 1: no question", &one, 1526, 0, true},
        {"value 0, confirmed", &zero, 1525, 1, true},
        {"value 0, second choice", &zero, 1526, 1, false},
        {"value 0, closed", &zero, 1, 1, false},
        {"no value, confirmed", nullptr, 1525, 1, true},
        {"no value, second choice", nullptr, 1526, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetExitMessageFlag(c.flag);
        // A row that closed the window leaves the next one without any, so the object is replaced.
        // This happens ahead of the second, third and sixth rows; the fourth and fifth reuse a
        // window that stayed open.
        if (!::IsWindow(m_dialog->m_hWnd)) {
            delete m_dialog;
            m_dialog = new ScriptedMainDialog(m_hub, &m_module);
            ASSERT_NE(m_dialog->Create(nullptr), nullptr);
        }
        m_dialog->exitAnswer = c.answer;
        m_dialog->exitDialogRuns = 0;
        m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CQVTrayMainDialog::kShutdown, 0), 0);
        EXPECT_EQ(m_dialog->exitDialogRuns, c.dialogRuns);
        EXPECT_EQ(::IsWindow(m_dialog->m_hWnd) != FALSE, !c.closes);
        int code = 0;
        // A quit message is expected exactly when the window closes. Taking it here also empties
        // the queue before the next row.
        EXPECT_EQ(TakeQuit(&code), c.closes);
        if (c.closes) {
            EXPECT_EQ(code, 1);
            // The loop no longer offers messages to a window that is gone.
            MSG message{};
            EXPECT_FALSE(m_loop.PreTranslateMessage(&message));
        }
    }
}

TEST_F(MainDialogTableTest, ShutdownNeverWaitsForABusyFrameWindow) {
    const DWORD one = 1;
    // A stored 1 skips the exit question, so the command goes straight to closing.
    SetExitMessageFlag(&one);
    std::atomic<bool> made{false};
    std::atomic<bool> release{false};
    std::atomic<bool> quit{false};
    std::thread frame([&] {
        // The handle stays inside this thread, so shut-down has to find the window on its own. The
        // window belongs to this thread, and only this thread can take its messages.
        const HWND window = ::CreateWindowExW(0, WC_STATICW, u"QV Frame Window", WS_POPUP, 0, 0, 10, 10, nullptr,
                                              nullptr, nullptr, nullptr);
        made = window != nullptr;
        // Busy: it takes no message until the test lets it.
        while (!release.load()) std::this_thread::yield();
        MSG message{};
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
        quit = true;
        ::DestroyWindow(window);
    });
    ASSERT_TRUE(PumpUntil([&] { return made.load(); }));
    // Must return while the frame thread is still spinning. Waiting for that window here would
    // never end, because release is set only after this call.
    m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(CQVTrayMainDialog::kShutdown, 0), 0);
    EXPECT_FALSE(::IsWindow(m_dialog->m_hWnd));
    release = true;
    // The thread ends only when its message loop does, so joining relies on the quit that
    // shut-down left waiting for it.
    frame.join();
    EXPECT_TRUE(quit.load());
}

}  // namespace
}  // namespace qvtraytest
