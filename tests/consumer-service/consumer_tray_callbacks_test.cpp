// What the service answers the tray object's subscriptions with: scripted
// installation states with events, time stamps and flags, progress, plug-in
// information, and deletions reported to subscribers.
#include <gtest/gtest.h>

#include "consumer_identity.h"
#include "consumer_service.h"
#include "in_process_service.h"
#include "service_clients.h"
#include "temp_machine_root.h"
#include "win/com.h"

namespace {

using namespace servicetest;

// Each callback becomes one line of text in seen, so a single vector comparison checks the kind,
// order and values of all that was delivered. It implements two listener interfaces, which lets
// StateClient and PluginClient share the class while a test still sees one sequence.
class InstallationRecorder final : public qvidl_framework_updates::InstallationStateListener,
                                   public qvidl_framework_updates::PluginInfoListener {
public:
    // AddRef and Release count nothing, so no client can keep the recorder alive. Declare it
    // before its client: locals are destroyed in reverse order, and the client then goes first.
    SERVICETEST_STACK_UNKNOWN
    HRESULT OnInstallationStateChange(INT* state, CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>* events,
                                      LONGLONG* timestamp, INT* flags) override {
        // State 4 at time 9 with flags 17 reads "4 t9 f17". An event adds code, details, type and
        // its own time, as in " 3:disk:2:8".
        std::string line = std::to_string(*state) + " t" + std::to_string(*timestamp) + " f" + std::to_string(*flags);
        // GetNext returns the element at p and moves p on, to null after the last one, hence the
        // empty loop step. An empty event list leaves the three numbers alone on the line.
        for (POSITION p = events->GetHeadPosition(); p != nullptr;) {
            const auto& event = events->GetNext(p);
            line += " " + std::to_string(event.code) + ":" + qv::ToUtf8(event.details.Str()) + ":" +
                    std::to_string(event.eventType) + ":" + std::to_string(event.timeStamp);
        }
        seen.push_back(line);
        return S_OK;
    }
    HRESULT OnInstallationProgress(CStringW*, INT* value, CStringW* textA, CStringW* textB,
                                   LONGLONG* timestamp) override {
        // Progress goes into the same vector as the states, so a test also sees how the two kinds
        // of callback are interleaved.
        seen.push_back("progress " + std::to_string(*value) + " " + qv::ToUtf8(textA->Str()) + " " +
                       qv::ToUtf8(textB->Str()) + " t" + std::to_string(*timestamp));
        return S_OK;
    }
    HRESULT OnPluginInfoChange(CQVSerializableList<qvidl_framework_updates::QVPluginInfo>* plugins, INT*,
                               LONGLONG* timestamp) override {
        std::string line = "plugins t" + std::to_string(*timestamp);
        for (POSITION p = plugins->GetHeadPosition(); p != nullptr;) {
            const auto& plugin = plugins->GetNext(p);
            line += " " + qv::ToUtf8(plugin.pluginName.Str()) + ":" + std::to_string(plugin.state);
        }
        seen.push_back(line);
        return S_OK;
    }
    std::vector<std::string> seen;
};

// Keeps the value name and update type and drops path and values, because the update type is what
// tells a save (0) from a deletion (2) in the test below.
class UpdateTypeRecorder final : public qvidl_framework::DataSubscriber {
public:
    SERVICETEST_STACK_UNKNOWN
    HRESULT DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages, bool*) override {
        for (POSITION p = packages->GetHeadPosition(); p != nullptr;) {
            const auto& package = packages->GetNext(p);
            // A package can carry several values under one path, and each value gets its own line.
            for (POSITION v = package.dataValues.GetHeadPosition(); v != nullptr;) {
                const auto& value = package.dataValues.GetNext(v);
                seen.push_back(qv::ToUtf8(value.valueName.Str()) + " u" + std::to_string(value.updateType));
            }
        }
        return S_OK;
    }
    std::vector<std::string> seen;
};

using StateClient = CQVSynchronousClient<qvidl_framework_updates::InstallationManagerProxy,
                                         qvidl_framework_updates::InstallationStateListenerStub,
                                         qvidl_framework_updates::InstallationStateListener>;
using PluginClient =
    CQVSynchronousClient<qvidl_framework_updates::InstallationManagerProxy,
                         qvidl_framework_updates::PluginInfoListenerStub, qvidl_framework_updates::PluginInfoListener>;
using WatchClient = CQVSynchronousClient<qvidl_framework::DataRepositoryProxy, qvidl_framework::DataSubscriberStub,
                                         qvidl_framework::DataSubscriber>;

// The member order matters: root is built before inProcess and destroyed after it, so the service
// starts and ends while the temporary machine root is in place. The service reference needs
// inProcess to exist already.
class ConsumerTrayCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion in SetUp keeps the test body from running, which a constructor could
        // not do.
        ASSERT_TRUE(inProcess.Started());
    }

    qv::test::TempMachineRoot root;
    qv::test::InProcessService inProcess;
    qv::consumer::ConsumerService& service = *inProcess;
    CQVRemoteObject self{u"TrayObject_1", u"local"};
};

// A bare number keeps the flags and takes the last state's time plus one: after time 9 and flags
// 17, "install-state 15" arrives as "15 t10 f17". The JSON form without flags resets them to 0 and
// gets time 11, so the progress report's 12 does not move the state's clock.
TEST_F(ConsumerTrayCallbacks, InstallationStateWithEventsThenNumbersTakeTheNextTimeStamp) {
    std::string error;
    // The scenario is applied before anyone subscribes, so the subscription has a stored state
    // with an event to deliver.
    ASSERT_EQ(service.ApplyScenario(R"({"installationState":{"state":4,"flags":17,"timestamp":9,)"
                                    R"("events":[{"code":3,"details":"disk","eventType":2,"timeStamp":8}]}})",
                                    error),
              S_OK)
        << error;
    InstallationRecorder recorder;
    StateClient client(&recorder, u"InstallationManager");
    ASSERT_TRUE(Open(client, u"Tray"));
    ASSERT_EQ(client.SubscribeToInstallationState(&self, 100), S_OK);
    // Takes in the stored state before any command changes it.
    client.Listen(1, 0, 0, nullptr);
    EXPECT_EQ(service.Command("install-state 15"), "ok");
    EXPECT_EQ(service.Command(R"(install-progress {"value":40,"textA":"Copying","textB":"b.dll","timestamp":12})"),
              "ok");
    EXPECT_EQ(service.Command(R"(install-state {"state":16})"), "ok");
    // The text is cut off after its brace. rfind from position 0 tests for a prefix, and the
    // refused command must add no line to the recorder.
    EXPECT_EQ(service.Command("install-state {").rfind("error ", 0), 0u);
    // Three callbacks are due, one for each command answered with "ok".
    client.Listen(3, 0, 0, nullptr);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"4 t9 f17 3:disk:2:8", "15 t10 f17",
                                                       "progress 40 Copying b.dll t12", "16 t11 f0"}));
}

// The service state (its proxy has no local aim) is checked with the tray object.
TEST_F(ConsumerTrayCallbacks, PluginInfoAtOnceAndOnEveryChange) {
    std::string error;
    // Set before the subscription, so that the first Listen has plug-ins to receive without any
    // change being made.
    ASSERT_EQ(service.ApplyScenario(R"({"pluginInfo":{"plugins":[{"pluginName":"Scanner","state":2}],"timestamp":1}})",
                                    error),
              S_OK)
        << error;
    InstallationRecorder plugins;
    PluginClient pluginClient(&plugins, u"InstallationManager");
    ASSERT_TRUE(Open(pluginClient, u"Tray"));
    ASSERT_EQ(pluginClient.SubscribeToPluginInfo(&self), S_OK);
    pluginClient.Listen(1, 0, 0, nullptr);
    EXPECT_EQ(service.Command(R"(plugins {"plugins":[{"pluginName":"Updater","state":1}],"timestamp":2})"), "ok");
    pluginClient.Listen(1, 0, 0, nullptr);
    EXPECT_EQ(plugins.seen, (std::vector<std::string>{"plugins t1 Scanner:2", "plugins t2 Updater:1"}));
    // The call log holds the client's subscription alone: neither the scenario nor the plugins
    // command is entered. The size is asserted first because calls[0] is read next.
    const auto calls = service.Core().Calls().Snapshot();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "SubscribeToPluginInfo");
    EXPECT_EQ(calls[0].status, S_OK);
}

// The subscription is on TrayControl while the values lie one level lower, under alice, so this
// also shows that changes below the watched path are reported.
TEST_F(ConsumerTrayCallbacks, ADeletionReachesSubscribersAsUpdateType2) {
    // Saved before the subscription, so "Login u0" is the content at subscription time and not a
    // change.
    ASSERT_EQ(service.Command(R"(save-value {"path":["TrayControl","alice"],"name":"Login","values":["1"]})"), "ok");
    UpdateTypeRecorder recorder;
    WatchClient watcher(&recorder, u"DataRepository");
    ASSERT_TRUE(Open(watcher, u"Tray"));
    ASSERT_EQ(watcher.DataSubscribe(&self, PathOf({u"TrayControl"})), S_OK);
    watcher.Listen(1, 0, 0, nullptr);
    // The deletion goes through the subscribed client itself, which is told of its own change.
    ASSERT_EQ(watcher.DataDeleteValue(&self, PathOf({u"TrayControl", u"alice"}), u"Login"), S_OK);
    watcher.Listen(1, 0, 0, nullptr);
    // Nothing left to delete: nobody is told.
    EXPECT_EQ(service.Command(R"(delete-value {"path":["TrayControl","alice"],"name":"Login"})"), "ok");
    // This save gives the last Listen something to receive. Had the second deletion been reported,
    // its line would stand before "Next u0" and the comparison would fail.
    EXPECT_EQ(service.Command(R"(save-value {"path":["TrayControl","alice"],"name":"Next","values":["1"]})"), "ok");
    watcher.Listen(1, 0, 0, nullptr);
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"Login u0", "Login u2", "Next u0"}));
}

}  // namespace
