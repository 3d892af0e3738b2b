// The tray object's callbacks, called on the test thread that owns the main
// window and the progress dialog: what it posts to which window, what it
// tells the main window and what it asks of the service.
#include <gtest/gtest.h>

#include <memory>

#include "core/login_object.h"
#include "core/tray_object.h"
#include "core/tray_posting.h"
#include "core/tray_process_state.h"
#include "core/tray_session.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "temp_machine_root.h"
#include "tray_object_support.h"

namespace {

using traytest::Posted;
using EventList = CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>;

// Records what the object tells the main window instead of telling it.
class RecordingTrayBase : public CQVTrayObject {
public:
    // The package is dropped unread, so a "menus" entry shows only that the object passed menu
    // values on, not which ones.
    HRESULT GetMenuItemsFromPackage(const qvidl_framework::DataValuePackage&) override {
        told.push_back("menus");
        return S_OK;
    }
    // Entries from all the overrides land here in call order, so comparing the whole vector also
    // checks the order between kinds, such as "mainUI" before "timer:wait". The table tests clear
    // it before each row.
    std::vector<std::string> told;

protected:
    void TellBetaEnabled(bool enabled) override { told.push_back(enabled ? "beta:on" : "beta:off"); }
    void TellGameMode(bool on) override { told.push_back(on ? "game:on" : "game:off"); }
    // Only the text is recorded. A message with no text therefore appears as the bare entry
    // "emergency:", which is how the repository table recognises a withdrawn emergency message.
    void TellEmergencyMessage(const qvidl_framework::QVMarketingMessage& message) override {
        told.push_back("emergency:" + traytest::Narrow(message.textValue.Str()));
    }
    // The argument picks the entry: true records "timer:wait" and false "timer:now". No real timer
    // is started, so nothing fires later in the middle of another row.
    void SetEmergencyMessageTimer(bool start) override { told.push_back(start ? "timer:wait" : "timer:now"); }
    void KillEmergencyMessageTimer() override { told.push_back("timer:kill"); }
    // Recording the call instead of loading the main UI keeps the silent-completion rows free of
    // its side effects; the 0 returned is a fixed answer.
    DWORD LoadMainUI() override {
        told.push_back("mainUI");
        return 0;
    }
};
using RecordingTray = CQVIDLObject<RecordingTrayBase>;

// A sign-in object whose signed-on state a test can set directly, so the login rows need no real
// sign-in against the service.
class SignInBase : public CQVTrayLoginObject {
public:
    void SetSignedOn(bool on) { SetFlags(kSignedOn, on); }
};
using SignIn = CQVIDLObject<SignInBase>;

// Built with the same function and prefix constant the program code provides, so the expected
// requests follow the session-dependent name instead of hard-coding it.
std::string ListenerName() { return traytest::Narrow(qv::tray::SessionObjectName(qv::tray::kTrayAlertListenerPrefix)); }

// RequestActionWithData to the installation manager, as the service records it.
std::string InstallationAction(const std::string& requester, int action) {
    // The quoting copies the recorded parameter text character for character. For "TrayObject_1"
    // and 11 the line ends in "InstallationManager"~"""TrayObject_1"~""11~""[]: the requester
    // keeps its own quotes inside the field, while the number and the empty list have none.
    return "RequestActionWithData ActionBroker \"InstallationManager\"~\"\"\"" + requester + "\"~\"\"" +
           std::to_string(action) + "~\"\"[]";
}

// Gives each test a fresh process state, both windows and one attached tray object. The windows
// belong to the test thread, so everything the object posts waits in that thread's queue until
// DrainPosted reads it.
class TrayObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process state is global and outlives a test. Without the reset, time stamps and the
        // pending TrayVisible flag of an earlier test would decide which callbacks this one
        // accepts.
        qv::tray::ResetProcessState();
        ASSERT_TRUE(traytest::CreateTrayWindows());
        ASSERT_EQ(RecordingTray::CreateInstance(&tray), S_OK);
        // This reference is the fixture's own and keeps the object alive through the callbacks;
        // Release in TearDown gives it back.
        tray->AddRef();
        // The object id given here, TrayObject_1, is the requester name that later turns up in
        // recorded requests, so the expected strings depend on it.
        ASSERT_EQ(tray->Attach(static_cast<IQVInterop*>(&service), u"local", u"TrayObject_1"), S_OK);
        // Discards what creating the windows and attaching may have posted, so a test's first
        // drain holds only messages it caused itself.
        traytest::DrainPosted();
    }
    // The order matters. The object is shut down while the service member still exists, and the
    // queue is drained while both windows still exist, because DrainPosted recognises tray
    // messages by window handle and only then frees their payloads. Destroying the dialog first
    // would leave those payloads unfreed.
    void TearDown() override {
        tray->Uninitialize();
        tray->Release();
        traytest::DrainPosted();
        DestroyMainDialog();
    }

    // Takes flags before the time stamp, unlike the callback, which wants state, events, time
    // stamp and flags. The callback takes non-const pointers, so it gets a copy of the list and
    // the caller's events can be reused for the next row.
    HRESULT State(INT state, INT flags, LONGLONG timestamp, const EventList& events = EventList()) {
        EventList copy(events);
        return tray->OnInstallationStateChange(&state, &copy, &timestamp, &flags);
    }
    HRESULT Progress(INT value, const char16_t* status, const char16_t* detail, LONGLONG timestamp) {
        // The first string has a recognisable value so that it would show if it reached the
        // dialog; the expected payloads contain only the second and third strings, the number and
        // the time stamp.
        CStringW text(u"ignored");
        CStringW textA(status);
        CStringW textB(detail);
        return tray->OnInstallationProgress(&text, &value, &textA, &textB, &timestamp);
    }
    // Packs the packages into the list type the callback expects and passes the initial marker as
    // false, so these tests cover later updates, not a first delivery.
    HRESULT Packages(const std::vector<qvidl_framework::DataValuePackage>& packages) {
        CQVSerializableList<qvidl_framework::DataValuePackage> list;
        for (const auto& package : packages) list.AddTail(package);
        bool initial = false;
        return tray->DataValuesUpdate(&list, &initial);
    }

    // Members are destroyed in reverse order, so the root is declared before the service and
    // outlasts it. The service must in turn outlive its use by the tray object: its AddRef and
    // Release count nothing, so a reference held by the object would not keep it alive.
    qv::test::TempMachineRoot root;
    traytest::InProcessService service;
    RecordingTray* tray = nullptr;
};

// Short names keep each table row readable; they can be combined, as in S | NF.
constexpr INT S = CQVTrayObject::kSilent;
constexpr INT U = CQVTrayObject::kUpdate;
constexpr INT AR = CQVTrayObject::kAfterReboot;
constexpr INT NR = CQVTrayObject::kNoRestart;
constexpr INT NF = CQVTrayObject::kNoFrame;

// The animation message uses wParam as a switch, 1 to start and 0 to stop. An empty payload also
// asserts that lParam was zero, since TakePayload describes any other value.
const Posted kAnimate{'M', QV_WM_MAIN_INSTALLATIONANIMATION, 1, ""};
const Posted kStopAnimation{'M', QV_WM_MAIN_INSTALLATIONANIMATION, 0, ""};
const Posted kShow{'P', QV_WM_SHOWPROGRESSWINDOW, SW_SHOW, ""};
const Posted kHide{'P', QV_WM_SHOWPROGRESSWINDOW, SW_HIDE, ""};
// The payload text is fixed to the single event the state table sends, code 7 with details "disk".
// A test that passes other events needs its own expected message.
Posted StateTo(INT state) { return {'P', QV_WM_MODIFYANDSHOWDIALOG, static_cast<WPARAM>(state), "events 7:disk"}; }

// Each row fixes one state and flag combination and checks all effects together: posts to both
// windows in queue order, calls to the main window, service requests and process state. Order is
// part of the expectation: state 15 stops the animation before touching the dialog, state 16 after
// it.
TEST_F(TrayObjectTest, InstallationStateTable) {
    struct Case {
        const char* name;
        INT state;
        INT flags;
        // Stands for the newest time stamp already handled. With 10 here, an incoming 10 is still
        // taken and 9 is dropped without any effect; -1 is the value after a reset, so 0 passes.
        LONGLONG lastTimestamp;
        LONGLONG timestamp;
        std::vector<Posted> posted;
        std::vector<std::string> told;
        std::vector<std::string> requests;
        // Expected updateInstalling afterwards. It is TRUE only in the row that is installing with
        // the update flag; completed and failed updates must leave it FALSE.
        BOOL updating;
    };
    // Requests go out under two names. Action 11 after a silent completion is asked for by the
    // object itself, while action 1 after a silent finish that needs a restart is asked for by the
    // listener, so mixing them up fails the row.
    const std::string self = "TrayObject_1";
    const std::string listener = ListenerName();
    const Case cases[] = {
        {"installing", 4, 0, -1, 0, {StateTo(4), kAnimate}, {"timer:kill"}, {}, FALSE},
        {"installing an update", 5, U, -1, 0, {StateTo(5), kAnimate}, {"timer:kill"}, {}, TRUE},
        {"installing silently", 9, S, -1, 0, {kHide, kAnimate}, {"timer:kill"}, {}, FALSE},
        {"same time stamp is taken", 2, 0, 10, 10, {StateTo(2), kAnimate}, {"timer:kill"}, {}, FALSE},
        {"older time stamp is dropped", 2, 0, 10, 9, {}, {}, {}, FALSE},
        {"complete", 15, 0, -1, 0, {kStopAnimation, kShow, StateTo(15)}, {}, {}, FALSE},
        {"complete silently", 15, S, -1, 0, {kStopAnimation, kHide}, {"mainUI", "timer:wait"},
         {InstallationAction(self, 11)}, FALSE},
        {"complete silently without frame", 15, S | NF, -1, 0, {kStopAnimation}, {}, {}, FALSE},
        {"update complete silently", 15, U | S, -1, 0, {kStopAnimation, kHide}, {}, {}, FALSE},
        {"update complete", 15, U, -1, 0, {kStopAnimation, kShow, StateTo(15)}, {}, {}, FALSE},
        {"complete after reboot", 15, AR, -1, 0, {kStopAnimation, kHide}, {"mainUI", "timer:wait"},
         {InstallationAction(self, 11)}, FALSE},
        {"complete after reboot without frame", 15, AR | NF, -1, 0, {kStopAnimation, kHide}, {}, {}, FALSE},
        {"finished with restart", 16, 0, -1, 0, {kShow, StateTo(16), kStopAnimation}, {}, {}, FALSE},
        {"finished silently needs restart", 16, S, -1, 0, {kHide, kStopAnimation}, {},
         {InstallationAction(listener, 1)}, FALSE},
        {"finished silently, no restart", 16, S | NR, -1, 0, {kHide, kStopAnimation}, {}, {}, FALSE},
        {"silent update needs restart", 16, U | S, -1, 0, {kHide, kStopAnimation}, {},
         {"SubmitAlertWithTemplate AlertManager"}, FALSE},
        {"update failed", 17, U, -1, 0, {kShow, StateTo(17), kStopAnimation}, {}, {}, FALSE},
        {"silent install failed", 17, S, -1, 0, {kHide, kStopAnimation}, {}, {}, FALSE},
        {"download failed", 24, 0, -1, 0, {kShow, StateTo(24), kStopAnimation}, {}, {}, FALSE},
        {"running after restart", 23, 0, -1, 0, {kStopAnimation, kHide}, {"timer:now"}, {}, FALSE},
        {"unknown state", 6, 0, -1, 0, {}, {}, {}, FALSE},
    };
    // One event is enough to show that the list reaches the dialog intact; it has to match the
    // text in StateTo.
    EventList events;
    qvidl_framework_updates::QVInstallationEvent event;
    event.code = 7;
    event.details = u"disk";
    events.AddTail(event);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one tray object and one process state, so everything a row could inherit is
        // reset here. The reset must come before the two assignments below, which it would
        // otherwise overwrite.
        qv::tray::ResetProcessState();
        // After a reset the save of TrayVisible is pending, and the first state other than 23
        // would send it. Clearing the flag keeps that extra DataSaveValue out of the expected
        // requests.
        qv::tray::ProcessState().trayVisiblePending = false;
        qv::tray::ProcessState().lastStateTimestamp = c.lastTimestamp;
        tray->told.clear();
        service.ClearCalls();
        ASSERT_EQ(State(c.state, c.flags, c.timestamp, events), S_OK);
        EXPECT_EQ(traytest::DrainPosted(), c.posted);
        EXPECT_EQ(tray->told, c.told);
        std::vector<std::string> requests = service.Requests();
        // The alert's record is checked on its own.
        for (std::string& request : requests)
            if (request.rfind("SubmitAlertWithTemplate", 0) == 0) request = "SubmitAlertWithTemplate AlertManager";
        EXPECT_EQ(requests, c.requests);
        // Mirrors the acceptance rule, equal or newer. For a dropped row such as 9 after 10, the
        // installation state must still be the 0 left by the reset.
        const bool taken = c.timestamp >= c.lastTimestamp;
        EXPECT_EQ(qv::tray::ProcessState().installationState.load(), taken ? c.state : 0);
        EXPECT_EQ(qv::tray::ProcessState().updateInstalling.load(), c.updating);
    }
}

// The time stamp has to be checked before the flags are parsed. State 15 with flags 0 and stamp 5
// arrives after stamp 10; parsing first would clear silent and update for an installation that is
// still running in state 4.
TEST_F(TrayObjectTest, AStaleStateLeavesTheFlagsOfTheNewerOne) {
    ASSERT_EQ(State(4, S | U, 10), S_OK);
    ASSERT_EQ(State(15, 0, 5), S_OK);
    EXPECT_EQ(tray->Flags().silent, 1);
    EXPECT_EQ(tray->Flags().update, 1);
    EXPECT_EQ(qv::tray::ProcessState().lastStateTimestamp.load(), 10);
    EXPECT_EQ(qv::tray::ProcessState().installationState.load(), 4);
}

TEST_F(TrayObjectTest, FlagsFollowTheirBits) {
    // 0x3FF sets the ten lowest bits, one for each of the ten flags checked below.
    tray->ParseInstallationFlags(0x3FF);
    const CQVTrayObject::InstallationFlags& all = tray->Flags();
    for (INT flag : {all.silent, all.noRestart, all.noCreateAccount, all.noLogin, all.update, all.beta,
                     all.reseller93249, all.reseller1673, all.afterReboot, all.noFrame})
        EXPECT_EQ(flag, 1);
    // A second parse must replace the earlier result, not add to it: with only this bit given,
    // silent and noFrame have to fall back from 1 to 0.
    tray->ParseInstallationFlags(CQVTrayObject::kAfterReboot);
    EXPECT_EQ(tray->Flags().afterReboot, 1);
    EXPECT_EQ(tray->Flags().silent, 0);
    EXPECT_EQ(tray->Flags().noFrame, 0);
}

// State 23 at stamp 1 sends nothing and leaves the save pending, state 4 at stamp 2 sends it, and
// the two later states find it done. The stamps rise so that no call is dropped as stale.
TEST_F(TrayObjectTest, TrayVisibleIsSavedOnceOnTheFirstStateOtherThan23) {
    ASSERT_EQ(State(23, 0, 1), S_OK);
    EXPECT_TRUE(service.Calls().empty());
    ASSERT_EQ(State(4, 0, 2), S_OK);
    ASSERT_EQ(State(15, 0, 3), S_OK);
    ASSERT_EQ(State(4, 0, 4), S_OK);
    const std::string expected = "DataSaveValue DataRepository \"" + ListenerName() +
                                 "\"~\"\"[\"TrayVisible\"]~\"\"{\"updateType\":0,\"userTag\":0,\"valueName\":"
                                 "\"TrayVisible\",\"valueType\":3,\"values\":[\"true\"],\"versionToken\":-1}";
    // Only the saves are compared, so a request of another kind caused by one of the states would
    // not disturb the count.
    std::vector<std::string> saves;
    for (const std::string& request : service.Requests())
        if (request.rfind("DataSaveValue", 0) == 0) saves.push_back(request);
    EXPECT_EQ(saves, std::vector<std::string>{expected});
    EXPECT_FALSE(qv::tray::ProcessState().trayVisiblePending.load());
}

// The pending flag may be cleared only once a send has succeeded; clearing it earlier would lose
// the value for good. The failed send does not fail the callback, which still returns S_OK.
TEST_F(TrayObjectTest, TrayVisibleThatCouldNotBeSentIsSentWithTheNextState) {
    service.refuseSends = true;
    ASSERT_EQ(State(4, 0, 1), S_OK);
    EXPECT_TRUE(qv::tray::ProcessState().trayVisiblePending.load());
    service.refuseSends = false;
    ASSERT_EQ(State(5, 0, 2), S_OK);
    EXPECT_FALSE(qv::tray::ProcessState().trayVisiblePending.load());
    // The refused attempt never reached the core and so left no record; the single call is the
    // retry made with state 5.
    ASSERT_EQ(service.Calls().size(), 1u);
    EXPECT_EQ(service.Calls()[0].method, "DataSaveValue");
}

// The pointers must be checked before any state is touched. The valid arguments carry the silent
// flag, state 4 and stamp 3, so a callback that stored something before finding the null would be
// caught by the checks at the end.
TEST_F(TrayObjectTest, MissingParametersChangeNothing) {
    INT state = 4;
    INT flags = S;
    LONGLONG timestamp = 3;
    EventList events;
    EXPECT_EQ(tray->OnInstallationStateChange(nullptr, &events, &timestamp, &flags), E_INVALIDARG);
    EXPECT_EQ(tray->OnInstallationStateChange(&state, nullptr, &timestamp, &flags), E_INVALIDARG);
    EXPECT_EQ(tray->OnInstallationStateChange(&state, &events, nullptr, &flags), E_INVALIDARG);
    EXPECT_EQ(tray->OnInstallationStateChange(&state, &events, &timestamp, nullptr), E_INVALIDARG);
    CStringW text;
    EXPECT_EQ(tray->OnInstallationProgress(&text, nullptr, &text, &text, &timestamp), E_INVALIDARG);
    EXPECT_EQ(tray->OnPluginInfoChange(nullptr, &state, &timestamp), E_INVALIDARG);
    // Records the service may send as null.
    EXPECT_EQ(tray->ServiceStateUpdate(nullptr), S_OK);
    EXPECT_EQ(tray->Result(nullptr), S_OK);
    EXPECT_EQ(tray->DataValuesUpdate(nullptr, nullptr), S_OK);
    EXPECT_EQ(tray->Flags().silent, 0);
    EXPECT_EQ(qv::tray::ProcessState().installationState.load(), 0);
    EXPECT_EQ(qv::tray::ProcessState().lastStateTimestamp.load(), -1);
    EXPECT_TRUE(traytest::DrainPosted().empty());
    EXPECT_TRUE(service.Calls().empty());
}

// Stamp 5 is taken twice and 4 is dropped, so equality counts as current here too. The later state
// carries stamp 1 and still takes effect, which shows that progress and states are not measured
// against the same last time stamp.
TEST_F(TrayObjectTest, ProgressGoesToTheProgressDialogUnlessSilentOrStale) {
    ASSERT_EQ(Progress(40, u"Copying", u"C:\\a\\b.dll", 5), S_OK);
    EXPECT_EQ(traytest::DrainPosted(),
              (std::vector<Posted>{kAnimate, {'P', QV_WM_INSTALLPROGRESS, 0, "Copying|C:\\a\\b.dll|40|5"}}));
    ASSERT_EQ(Progress(41, u"Copying", u"", 5), S_OK);
    EXPECT_EQ(traytest::DrainPosted().size(), 2u);
    ASSERT_EQ(Progress(42, u"Copying", u"", 4), S_OK);
    EXPECT_TRUE(traytest::DrainPosted().empty());

    // After a successful state the icon no longer animates; silent shows nothing.
    ASSERT_EQ(State(15, S | NF, 1), S_OK);
    // Removes the state's own messages so the next drain shows only what the progress call posts.
    traytest::DrainPosted();
    ASSERT_EQ(Progress(50, u"Copying", u"", 6), S_OK);
    EXPECT_TRUE(traytest::DrainPosted().empty());
}

// Failure stops the icon but not the text: progress during a rollback still reaches the dialog,
// without the animation message that precedes it in a running installation.
TEST_F(TrayObjectTest, ProgressAfterAFailedInstallationDoesNotAnimate) {
    ASSERT_EQ(State(18, 0, 1), S_OK);
    traytest::DrainPosted();
    ASSERT_EQ(Progress(10, u"Rolling back", u"", 2), S_OK);
    EXPECT_EQ(traytest::DrainPosted(), (std::vector<Posted>{{'P', QV_WM_INSTALLPROGRESS, 0, "Rolling back||10|2"}}));
}

// Plugins in state 2 are listed in order, each in brackets with a trailing space; the one in state
// 1 is left out. The first call meets a hidden dialog and posts nothing, and the same stamp 3 is
// accepted again once the dialog is shown.
TEST_F(TrayObjectTest, PluginTextReachesOnlyAVisibleProgressDialog) {
    CQVSerializableList<qvidl_framework_updates::QVPluginInfo> plugins;
    for (auto [name, state] : {std::pair{u"Scanner", 2}, std::pair{u"Updater", 1}, std::pair{u"Firewall", 2}}) {
        qvidl_framework_updates::QVPluginInfo plugin;
        plugin.pluginName = name;
        plugin.state = state;
        plugins.AddTail(plugin);
    }
    INT state = 0;
    LONGLONG timestamp = 3;
    ASSERT_EQ(tray->OnPluginInfoChange(&plugins, &state, &timestamp), S_OK);
    EXPECT_TRUE(traytest::DrainPosted().empty());

    ::ShowWindow(CQVTrayMainDialog::ProgressDialog()->m_hWnd, SW_SHOW);
    ASSERT_EQ(tray->OnPluginInfoChange(&plugins, &state, &timestamp), S_OK);
    EXPECT_EQ(traytest::DrainPosted(),
              (std::vector<Posted>{{'P', QV_WM_PLUGINTEXT, 0, "Plugins Loaded: [Scanner] [Firewall] "}}));
    // One below the accepted stamp 3, so the text is dropped although the dialog is visible.
    timestamp = 2;
    ASSERT_EQ(tray->OnPluginInfoChange(&plugins, &state, &timestamp), S_OK);
    EXPECT_TRUE(traytest::DrainPosted().empty());
}

// The state number travels in wParam, so there is no payload to free; the object id set here does
// not appear in the message.
TEST_F(TrayObjectTest, ServiceStateGoesToTheMainWindow) {
    qvidl_framework::QVServiceStateInfo info;
    info.state = 2;
    info.stateObjectId = u"Firewall";
    ASSERT_EQ(tray->ServiceStateUpdate(&info), S_OK);
    EXPECT_EQ(traytest::DrainPosted(), (std::vector<Posted>{{'M', QV_WM_UPDATESYSTEMSTATE, 2, ""}}));
}

TEST_F(TrayObjectTest, TheRebootAlertIsATemplatedModalAlertOnBehalfOfTheListener) {
    ASSERT_EQ(tray->UpdateRebootAlert(), S_OK);
    // A snapshot taken once, so the checks below all look at the same record.
    const auto calls = service.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].contract, "framework.AlertManager");
    EXPECT_EQ(calls[0].object, "AlertManager");
    EXPECT_EQ(calls[0].method, "SubmitAlertWithTemplate");
    EXPECT_EQ(calls[0].status, S_OK);
    const std::string& parameters = calls[0].parameters;
    // The first parameter names the requester, hence the test for a match at position 0. The rest
    // is searched by fragment, which leaves the order of the fields free.
    EXPECT_EQ(parameters.rfind("\"" + ListenerName() + "\"", 0), 0u) << parameters;
    EXPECT_NE(parameters.find("\"alertType\":8"), std::string::npos) << parameters;
    EXPECT_NE(parameters.find("\"responseObjectId\":\"InstallationManager\""), std::string::npos) << parameters;
    EXPECT_NE(parameters.find("\"alertTemplateType\":2"), std::string::npos) << parameters;
    EXPECT_NE(parameters.find("\"actionId\":1"), std::string::npos) << parameters;
    EXPECT_NE(parameters.find("\"actionId\":2"), std::string::npos) << parameters;
    EXPECT_NE(parameters.find("[\"InstallationManager\",\"UpdateRebootAlert\"]"), std::string::npos) << parameters;
}

// An empty text list yields a value with no strings, which the callback must tolerate. Update type
// 2 is what the table rows use for a deletion; with it a tray control value is not acted upon.
qvidl_framework::DataValue Value(const char16_t* name, std::initializer_list<const char16_t*> texts,
                                 INT updateType = 0) {
    qvidl_framework::DataValue value;
    value.valueName = name;
    for (const char16_t* text : texts) value.values.AddTail(CStringW(text));
    value.updateType = updateType;
    return value;
}

// An empty path is allowed and is used to check that a package without path elements is ignored.
qvidl_framework::DataValuePackage Package(std::initializer_list<const char16_t*> path,
                                          std::initializer_list<qvidl_framework::DataValue> values) {
    qvidl_framework::DataValuePackage package;
    for (const char16_t* component : path) package.path.AddTail(CStringW(component));
    for (const auto& value : values) package.dataValues.AddTail(value);
    return package;
}

// Marketing messages arrive as serialized text inside an ordinary value, so the rows need the
// message in that form.
std::u16string Marketing(bool emergency, const char16_t* text) {
    qvidl_framework::QVMarketingMessage message;
    message.emergency = emergency;
    message.textValue = text;
    std::u16string serialized;
    message.SerializeToString(serialized);
    return serialized;
}

// Each row delivers packages in one update and checks every outlet of the object. Names differ in
// strictness: "BETA" and "resellercode" match in any case, while "login" is not treated as
// "Login". Reseller code 93249 alone leaves its flag at 0, whereas X93249 sets it to 1.
TEST_F(TrayObjectTest, RepositoryValuesTable) {
    // None means that no sign-in object exists at all, which differs from one that is signed off:
    // only the latter makes the object ask for the login window.
    enum class Login { None, SignedOff, SignedOn };
    struct Case {
        const char* name;
        std::vector<qvidl_framework::DataValuePackage> packages;
        Login login;
        std::vector<std::string> told;
        std::vector<Posted> posted;
        std::vector<std::string> requests;
        INT reseller93249;
        INT reseller1673;
    };
    // Named locals, because the rows use their c_str() pointers, which must stay valid while the
    // table is built.
    const std::u16string emergency = Marketing(true, u"Act now");
    const std::u16string notice = Marketing(false, u"Offer");
    // A tray control value is a one-time command, so it is deleted from the repository after it
    // has been handled, even if no login window was needed.
    const std::string deleteLogin = "DataDeleteValue DataRepository \"" + ListenerName() +
                                    "\"~\"\"[\"TrayControl\",\"alice\"]~\"\"\"Login\"";
    const std::string deleteOther = "DataDeleteValue DataRepository \"" + ListenerName() +
                                    "\"~\"\"[\"TrayControl\",\"alice\"]~\"\"\"Refresh\"";
    const Posted showLogin{'M', QV_WM_SHOWLOGINFROMPROGRESS, 0, ""};
    const Case cases[] = {
        {"menus are handed on", {Package({u"menus", u"tray"}, {Value(u"Item", {u"x"})})}, Login::None, {"menus"}, {},
         {}, 0, 0},
        {"reseller code exactly 93249", {Package({u"BrandingInfo"}, {Value(u"ResellerCode", {u"93249"})})},
         Login::None, {}, {}, {}, 0, 0},
        {"reseller code with a prefix", {Package({u"BrandingInfo"}, {Value(u"resellercode", {u"X93249"})})},
         Login::None, {}, {}, {}, 1, 0},
        {"reseller 1673 with a prefix", {Package({u"BrandingInfo"}, {Value(u"ResellerCode", {u"R1673"})})},
         Login::None, {}, {}, {}, 0, 1},
        {"beta on, any case", {Package({u"BrandingInfo"}, {Value(u"BETA", {u"True"})})}, Login::None, {"beta:on"}, {},
         {}, 0, 0},
        {"beta off", {Package({u"BrandingInfo"}, {Value(u"Beta", {u"no"})})}, Login::None, {"beta:off"}, {}, {}, 0,
         0},
        {"branding value without text", {Package({u"BrandingInfo"}, {Value(u"Beta", {})})}, Login::None, {}, {}, {},
         0, 0},
        {"login without a sign-in object", {Package({u"TrayControl", u"alice"}, {Value(u"Login", {u"1"})})},
         Login::None, {}, {}, {deleteLogin}, 0, 0},
        {"login while signed off", {Package({u"TrayControl", u"alice"}, {Value(u"Login", {u"1"})})},
         Login::SignedOff, {}, {showLogin}, {deleteLogin}, 0, 0},
        {"login while signed on", {Package({u"TrayControl", u"alice"}, {Value(u"Login", {u"1"})})},
         Login::SignedOn, {}, {}, {deleteLogin}, 0, 0},
        {"login is compared with case", {Package({u"TrayControl", u"alice"}, {Value(u"login", {u"1"})})},
         Login::SignedOff, {}, {},
         {"DataDeleteValue DataRepository \"" + ListenerName() + "\"~\"\"[\"TrayControl\",\"alice\"]~\"\"\"login\""},
         0, 0},
        {"other tray control value", {Package({u"TrayControl", u"alice"}, {Value(u"Refresh", {}, 1)})},
         Login::SignedOff, {}, {}, {deleteOther}, 0, 0},
        {"tray control deletion is skipped", {Package({u"TrayControl", u"alice"}, {Value(u"Login", {u"1"}, 2)})},
         Login::SignedOff, {}, {}, {}, 0, 0},
        {"game mode on", {Package({u"KELDO", u"State"}, {Value(u"game mode", {u"TRUE"})})}, Login::None,
         {"game:on"}, {}, {}, 0, 0},
        {"game mode off", {Package({u"KELDO", u"State"}, {Value(u"Game Mode", {u"false"})})}, Login::None,
         {"game:off"}, {}, {}, 0, 0},
        {"game mode without text", {Package({u"KELDO", u"State"}, {Value(u"Game Mode", {})})}, Login::None, {}, {},
         {}, 0, 0},
        {"game mode under another path", {Package({u"KELDO", u"State", u"Old"}, {Value(u"Game Mode", {u"true"})})},
         Login::None, {}, {}, {}, 0, 0},
        {"emergency message", {Package({u"marketing", u"emergency"}, {Value(u"m", {emergency.c_str()})})},
         Login::None, {"emergency:Act now"}, {}, {}, 0, 0},
        {"emergency message deleted",
         {Package({u"marketing", u"emergency"}, {Value(u"m", {emergency.c_str()}, 2)})}, Login::None,
         {"emergency:"}, {}, {}, 0, 0},
        {"other message deleted", {Package({u"marketing", u"emergency"}, {Value(u"m", {notice.c_str()}, 2)})},
         Login::None, {}, {}, {}, 0, 0},
        {"other message", {Package({u"marketing", u"emergency"}, {Value(u"m", {notice.c_str()})})}, Login::None, {},
         {}, {}, 0, 0},
        {"unreadable message, then a good one",
         {Package({u"marketing", u"emergency"}, {Value(u"m", {u"{not json"}), Value(u"n", {}),
                                                 Value(u"o", {emergency.c_str()})})},
         Login::None, {"emergency:Act now"}, {}, {}, 0, 0},
        {"values without text and paths without elements",
         {Package({u"VersionNumber"}, {Value(u"VersionNumber", {})}),
          Package({u"ProductType"}, {Value(u"ProductType", {})}), Package({}, {Value(u"Beta", {u"true"})}),
          Package({u"TrayVisible"}, {Value(u"TrayVisible", {u"true"})})},
         Login::None, {}, {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reseller flags live among the installation flags and survive an update, so the 1
        // from the X93249 row would otherwise carry over into the rows after it.
        tray->ParseInstallationFlags(0);
        tray->told.clear();
        service.ClearCalls();
        SignIn* signIn = nullptr;
        if (c.login != Login::None) {
            ASSERT_EQ(SignIn::CreateInstance(&signIn), S_OK);
            // Holds the object through the update. The tray is not handed this pointer and has to
            // find the sign-in object by itself.
            signIn->AddRef();
            signIn->SetSignedOn(c.login == Login::SignedOn);
        }
        ASSERT_EQ(Packages(c.packages), S_OK);
        // Released before the next row, which may expect that no sign-in object exists.
        if (signIn != nullptr) signIn->Release();
        EXPECT_EQ(tray->told, c.told);
        EXPECT_EQ(traytest::DrainPosted(), c.posted);
        EXPECT_EQ(service.Requests(), c.requests);
        EXPECT_EQ(tray->Flags().reseller93249, c.reseller93249);
        EXPECT_EQ(tray->Flags().reseller1673, c.reseller1673);
    }
}

// One request made under the object's own id is expected to end its subscriptions; clearing the
// calls first keeps anything sent during attaching out of the comparison.
TEST_F(TrayObjectTest, StopUnsubscribesEverything) {
    service.ClearCalls();
    tray->Stop();
    EXPECT_EQ(service.Requests(), std::vector<std::string>{"DataUnsubscribeAll DataRepository \"TrayObject_1\""});
}

TEST(TrayPostingTest, APayloadWhosePostFailsIsFreedBySender) {
    // Not a window: the post is refused and the payload freed (the leak checker sees it otherwise).
    EXPECT_FALSE(qv::tray::PostOwned(reinterpret_cast<HWND>(0x7FFF0001), QV_WM_PLUGINTEXT, 0,
                                     std::make_unique<CStringW>(u"Plugins Loaded: ")));
    // A null window needs its own refusal: PostMessageW would accept it and queue the message for
    // the calling thread, where no window would ever receive and free the payload.
    EXPECT_FALSE(qv::tray::PostOwned<CStringW>(nullptr, QV_WM_PLUGINTEXT, 0, std::make_unique<CStringW>(u"x")));
    EXPECT_FALSE(qv::tray::PostPlain(nullptr, QV_WM_UPDATESYSTEMSTATE, 1));
}

}  // namespace
