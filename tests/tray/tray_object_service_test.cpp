// The tray object in a hub, against the simulated service in the same
// process: its start-up requests in order, and the service's scripted
// callbacks reaching the windows of the test thread through the object's worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/tray_session.h"
#include "tray_in_service_fixture.h"
#include "win/system.h"

namespace {

using traytest::Posted;
using Hub = CQVIDLObject<CQVInteropCoClass>;

class TrayObjectServiceTest : public traytest::TrayInServiceTest {
protected:
    // Takes a new snapshot each time, so a condition that calls it again sees requests that came
    // in since.
    std::vector<qv::consumer::CallRecord> Calls() { return service.Core().Calls().Snapshot(); }
    size_t Count(const std::string& method) {
        const auto calls = Calls();
        return std::count_if(calls.begin(), calls.end(), [&](const auto& call) { return call.method == method; });
    }
    // Reads the test thread's queue until `expected` was posted (now or
    // earlier, in any order); true when it came. Each posting matches once.
    bool WaitForPosted(const Posted& expected) {
        // Each failed try moves the clock by 100 ms through Wait, which lets callbacks held back
        // in the hub be posted again. Reading the queue happens here, on the thread that owns the
        // windows.
        return Wait([&] {
            // Postings that do not match are kept for later calls. If the progress dialog's
            // message comes before the state a test waits for first, the next wait still finds it.
            for (const Posted& one : traytest::DrainPosted()) unmatched.push_back(one);
            const auto found = std::find(unmatched.begin(), unmatched.end(), expected);
            if (found == unmatched.end()) return false;
            unmatched.erase(found);
            return true;
        });
    }

    // A reference to the pointer, not a copy: the hub is connected only in SetUp, after this
    // member was bound.
    Hub*& hub = connected.hub;
    std::vector<Posted> unmatched;
};

TEST_F(TrayObjectServiceTest, StartAsksInOrderThenFollowsTheServiceState) {
    // Both the installation state and the scenario are set before Start(), so they are what the
    // tray gets as first answers to its subscriptions.
    ASSERT_EQ(service.Command("install-state 23"), "ok");
    std::string error;
    ASSERT_EQ(service.ApplyScenario(R"({"serviceState":{"state":1,"stateObjectId":"Firewall"},)"
                                    R"("pluginInfo":{"plugins":[{"pluginName":"Scanner","state":2}],"timestamp":1}})",
                                    error),
              S_OK)
        << error;
    Start();

    WCHAR user[260] = {};
    DWORD length = 260;
    ASSERT_TRUE(GetUserNameW(user, &length));
    const std::string userName = traytest::Narrow(user);
    // Waits for all thirteen requests listed below, which also keeps the indexing in the loop
    // within range. Requests that follow them are not compared.
    ASSERT_TRUE(Wait([&] { return Calls().size() >= 13; }));
    // The object's name with its quotation marks, as it stands in the recorded parameters. Start()
    // registers the tray under this name.
    const std::string self = "\"TrayObject_1\"";
    const std::vector<std::string> expected = {
        "SubscribeToInstallationState InstallationManager " + self + "~\"\"100",
        "SubscribeToPluginInfo InstallationManager " + self,
        "DataSubscribe DataRepository " + self + "~\"\"[\"menus\"]",
        "DataSubscribe DataRepository " + self + "~\"\"[\"ProductType\"]",
        "DataSubscribe DataRepository " + self + "~\"\"[\"VersionNumber\"]",
        "DataSubscribe DataRepository " + self + "~\"\"[\"BrandingInfo\"]",
        "DataSubscribe DataRepository " + self + "~\"\"[\"TrayControl\",\"" + userName + "\"]",
        "DataSubscribe DataRepository " + self + "~\"\"[\"KELDO\",\"State\"]",
        "DataSubscribe DataRepository " + self + "~\"\"[\"marketing\",\"emergency\"]",
        "DataSubscribe DataRepository " + self + "~\"\"[\"TrayVisible\"]",
        "ListenForState StateManager " + self + "~\"\"[]",
        "RequestActionWithData ActionBroker \"password\"~\"\"" + self +
            "~\"\"5~\"\"[{\"dataValues\":[{\"updateType\":0,\"userTag\":0,\"valueName\":\"WindowsUsername\","
            "\"valueType\":0,\"values\":[\"" + userName + "\"],\"versionToken\":-1}],\"path\":[],\"sequence\":0}]",
        "RequestActionWithData ActionBroker \"antimalware\"~\"\"" + self +
            "~\"\"29~\"\"[{\"dataValues\":[{\"updateType\":0,\"userTag\":0,\"valueName\":\"WindowsUsername\","
            "\"valueType\":0,\"values\":[\"" + userName + "\"],\"versionToken\":-1}],\"path\":[],\"sequence\":0},"
            "{\"dataValues\":[{\"updateType\":0,\"userTag\":0,\"valueName\":\"ThreatTypes\",\"valueType\":0,"
            "\"values\":[\"1\"],\"versionToken\":0},{\"updateType\":0,\"userTag\":0,\"valueName\":\"FilterTimeStamp\","
            "\"valueType\":0,\"values\":[\"0\"],\"versionToken\":0}],\"path\":[],\"sequence\":0}]",
    };
    const auto calls = Calls();
    // Compares position by position, so a request that is right but out of turn fails, and the
    // index tells which one.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls[i].method + " " + calls[i].object + " " + calls[i].parameters, expected[i]) << "request " << i;
        EXPECT_EQ(calls[i].status, S_OK) << "request " << i;
    }

    // The answers: state 23 stops the animation and hides the progress dialog; the service's state.
    ASSERT_TRUE(WaitForPosted({'M', QV_WM_UPDATESYSTEMSTATE, 1, ""}));
    ASSERT_TRUE(WaitForPosted({'P', QV_WM_SHOWPROGRESSWINDOW, SW_HIDE, ""}));
    // State 23 must not save anything; the count becomes 1 only with the other states sent below.
    EXPECT_EQ(Count("DataSaveValue"), 0u);

    // The event's code and details return in the posted text as "3:Downloading", and the state 4
    // as the message's parameter.
    ASSERT_EQ(service.Command(R"(install-state {"state":4,"timestamp":5,"flags":0,)"
                              R"("events":[{"code":3,"details":"Downloading","eventType":2,"timeStamp":4}]})"),
              "ok");
    ASSERT_TRUE(WaitForPosted({'P', QV_WM_MODIFYANDSHOWDIALOG, 4, "events 3:Downloading"}));
    ASSERT_EQ(service.Command(R"(install-progress {"value":30,"textA":"Copying","textB":"C:\\x","timestamp":6})"),
              "ok");
    // The text joins the two lines, the value and the timestamp in that order, so 30 and 6 stand
    // at the end.
    ASSERT_TRUE(WaitForPosted({'P', QV_WM_INSTALLPROGRESS, 0, "Copying|C:\\x|30|6"}));
    // A bare number sends a state without events, so nothing follows the word "events" in the
    // posting.
    ASSERT_EQ(service.Command("install-state 15"), "ok");
    ASSERT_TRUE(WaitForPosted({'P', QV_WM_MODIFYANDSHOWDIALOG, 15, "events"}));
    // "TrayVisible" once, on the first state other than 23.
    EXPECT_EQ(Count("DataSaveValue"), 1u);
    // The last state is also kept for the whole process, where code outside the tray object can
    // read it.
    EXPECT_EQ(qv::tray::ProcessState().installationState.load(), 15);

    ::ShowWindow(CQVTrayMainDialog::ProgressDialog()->m_hWnd, SW_SHOW);
    // The same plugin was already reported at the start. The progress window is made visible
    // first, and this report then has to reach it as text.
    ASSERT_EQ(service.Command(R"(plugins {"plugins":[{"pluginName":"Scanner","state":2}],"timestamp":2})"), "ok");
    ASSERT_TRUE(WaitForPosted({'P', QV_WM_PLUGINTEXT, 0, "Plugins Loaded: [Scanner] "}));
}

TEST_F(TrayObjectServiceTest, ATrayControlValueIsDeletedOnceAndStopUnsubscribes) {
    Start();
    WCHAR user[260] = {};
    DWORD length = 260;
    ASSERT_TRUE(GetUserNameW(user, &length));
    // The subscriptions precede this request, so once it is recorded the tray already follows the
    // path the value is saved under.
    ASSERT_TRUE(Wait([&] { return Count("ListenForState") == 1; }));
    ASSERT_EQ(service.Command(R"(save-value {"path":["TrayControl",")" + traytest::Narrow(user) +
                              R"("],"name":"Refresh","values":["1"]})"),
              "ok");
    // The saved value acts as a command for this user: the tray answers it by asking the service
    // to delete it.
    ASSERT_TRUE(Wait([&] { return Count("DataDeleteValue") == 1; }));
    // The deletion comes back as a value of update type 2, which acts no more;
    // the service state answered later shows that it was handled.
    ASSERT_EQ(service.Command("service-state 2"), "ok");
    ASSERT_TRUE(WaitForPosted({'M', QV_WM_UPDATESYSTEMSTATE, 2, ""}));
    // Had the returning deletion been taken for a new value, the tray would have asked for another
    // one and the count would be 2.
    EXPECT_EQ(Count("DataDeleteValue"), 1u);

    ASSERT_EQ(hub->TransitionState(QVINTEROPSTATEMESSAGE_STOP, 0, nullptr), S_OK);
    // Tells TearDown that the hub has already been stopped here, since Disconnect is given this
    // flag.
    started = false;
    hub->TransitionState(QVINTEROPSTATEMESSAGE_UNINITIALIZE, 0, nullptr);
    // Read after both transitions, so it shows that the whole shutdown unsubscribes once and not
    // once for each step.
    EXPECT_EQ(Count("DataUnsubscribeAll"), 1u);
}

}  // namespace
