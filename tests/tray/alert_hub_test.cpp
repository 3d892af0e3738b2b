// The alert listener in the real hub against the in-process simulated
// service: an alert published in the repository becomes a holder registered
// with the hub and the main window's message; the answer reaches the
// service's record and the holder leaves the hub and ends; a deletion by the
// service removes a waiting holder; a dispatcher action is answered.
#include <gtest/gtest.h>

#include <algorithm>

#include "alert_test_support.h"
#include "connected_hub.h"
#include "consumer_identity.h"
#include "consumer_service.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "temp_machine_root.h"
#include "win/com.h"
#include "win/utf.h"

namespace {

using qv::test::WaitUntil;
using Hub = CQVIDLObject<CQVInteropCoClass>;
using Listener = CQVIDLObject<qv::test::RecordingListener>;

// Builds the service command that publishes an alert. The id goes into both the alert's own path
// and the path it is saved under, and the two have to agree for the listener's lookups by path.
std::string AlertCommand(const char* id) {
    auto alert = qv::test::MakeAlert(qv::ToUtf16(std::string("Alerts/ImmediatelyVisible/") + id).c_str(), 6, 1);
    std::string text = qv::ToUtf8(qv::test::Text(alert));
    std::string escaped;
    for (char c : text) {
        // The alert is JSON text carried as a string within JSON, so its quotes and backslashes
        // need a backslash: {"a":1} becomes {\"a\":1}. Other characters are copied as they are, so
        // the text must not contain line breaks.
        if (c == '"' || c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return std::string(R"(save-value {"path":["Alerts","ImmediatelyVisible",")") + id +
           R"("],"name":"alert","valueType":6,"values":[")" + escaped + "\"]}";
}

// The steps of SetUp build on each other: the registered and started service, the hub's connection
// to it, then the listener as an object in that hub. TearDown takes them apart in the opposite
// order.
class AlertHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(qv::consumer::RegisterServer(u"QVConsumerService"), S_OK);
        ASSERT_EQ(service.Start({}), S_OK);
        ASSERT_TRUE(connected.Connect(u"QVTrayClient"));
        window = qv::test::MakeMainWindowStandIn();
        ASSERT_EQ(Listener::CreateInstance(&listener), S_OK);
        // A newly created object starts without a reference. This one belongs to the fixture and
        // is given back in TearDown.
        listener->AddRef();
        // The window is set before the listener enters the hub, so that it is in place when the
        // first alert is announced.
        listener->window = window;
        ASSERT_EQ(hub->AddObject(listener->GetUnknown(), u"TrayAlertListener_1", u"local"), S_OK);
        for (LONG message : {QVINTEROPSTATEMESSAGE_PREINITIALIZE, QVINTEROPSTATEMESSAGE_INITIALIZE,
                             QVINTEROPSTATEMESSAGE_START})
            ASSERT_EQ(hub->TransitionState(message, 0, nullptr), S_OK);
        // The states are passed before the subscription has necessarily reached the service. An
        // alert published earlier could go unnoticed, so the tests begin once the call is on
        // record.
        ASSERT_TRUE(WaitUntil([&] { return Called("DataSubscribe"); }));
    }
    void TearDown() override {
        connected.Disconnect(true);
        // The hub is disconnected first because it holds references to the listener. A count of 0
        // here shows that nothing else kept one, and the window is destroyed only after that.
        EXPECT_EQ(listener->Release(), 0u);
        DestroyWindow(window);
        service.Stop();
        CoUninitialize();
    }

    // An empty `part` is found in any parameters, so the short form asks for the method alone.
    bool Called(const std::string& method, const std::string& part = "") {
        for (const auto& call : service.Core().Calls().Snapshot())
            if (call.method == method && call.parameters.find(part) != std::string::npos) return true;
        return false;
    }
    bool Hosted(const std::u16string& name) {
        // An object can be in any of the lists from kObjects to kStarted depending on its state,
        // so it counts as gone only when none of them names it.
        for (int list = Hub::kObjects; list <= Hub::kStarted; ++list)
            for (const auto& entry : hub->ListSnapshot(list))
                if (name == entry.name) return true;
        return false;
    }
    bool ShowNextPosted() { return !qv::test::TakePosted(window, QV_WM_SHOWNEXTALERT, QV_WM_SHOWNEXTALERT).empty(); }

    qv::test::TempMachineRoot root;
    qv::consumer::ConsumerService service;
    qv::test::ConnectedHub connected;
    // A reference and not a copy of the pointer, so `hub` shows what Connect puts into `connected`
    // during SetUp. It has to be declared after `connected`.
    Hub*& hub = connected.hub;
    Listener* listener = nullptr;
    HWND window = nullptr;
};

TEST_F(AlertHubTest, AnAnsweredAlertIsRecordedAndItsHolderLeavesTheHub) {
    ASSERT_EQ(service.Command(AlertCommand("A1")), "ok");
    ASSERT_TRUE(WaitUntil([&] { return ShowNextPosted(); }));
    CQVTrayAlertHolder* holder = listener->FindNextReadyAlert(true);
    ASSERT_NE(holder, nullptr);
    // The name is copied, as it is still needed for the lookups once the holder has left the hub.
    const std::u16string name = holder->GetObjectName().Str();
    ASSERT_TRUE(WaitUntil([&] { return Hosted(name); }));
    // This reference keeps the holder alive through the answer and the removal; without it the
    // pointer could not be used below.
    holder->AddHolderRef();
    holder->SetShowing(true);

    ASSERT_EQ(listener->SendAlertResponse(holder, 0, 12, 0, u"yes"), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return Called("SendAlertResponse", R"("Responder"~""12~"")"); }));
    // The answer is recorded at the service first and the holder is taken out of the hub
    // afterwards, so both are waited for.
    ASSERT_TRUE(WaitUntil([&] { return !Hosted(name); }));
    // Stopped and dropped by the hub (after it left the lists): the reference taken here ends up the last one.
    EXPECT_TRUE(WaitUntil([&] {
        // Each try adds a reference and releases it again, which leaves the count unchanged but
        // reveals it. A result of 1 means that just the reference taken earlier by the test is
        // left.
        holder->AddHolderRef();
        return holder->GetUnknown()->Release() == 1;
    }));
    // Gives back the test's own reference. The holder is destroyed by this and must not be touched
    // afterwards.
    EXPECT_EQ(holder->GetUnknown()->Release(), 0u);
    EXPECT_EQ(listener->VisibleCount(), 0u);
}

TEST_F(AlertHubTest, TheServiceDeletingAnAlertRemovesItsHolder) {
    ASSERT_EQ(service.Command(AlertCommand("D1")), "ok");
    ASSERT_TRUE(WaitUntil([&] { return ShowNextPosted(); }));
    // The lookup path ends with a slash, unlike the path the alert was created with in
    // AlertCommand.
    CQVTrayAlertHolder* holder = listener->FindHolder(CStringW(u"Alerts/ImmediatelyVisible/D1/"));
    ASSERT_NE(holder, nullptr);
    const std::u16string name = holder->GetObjectName().Str();
    // The lookup hands out a reference, which has to go back before the deletion so that it does
    // not keep the holder alive.
    holder->ReleaseHolderRef();
    // The number in the reply counts the deleted values: one alert was there.
    ASSERT_EQ(service.Command(R"(delete-values ["Alerts","ImmediatelyVisible","D1"])"), "ok 1");
    ASSERT_TRUE(WaitUntil([&] { return listener->VisibleCount() == 0 && !Hosted(name); }));

    // An alert the user deletes is withdrawn at the service too.
    ASSERT_EQ(service.Command(AlertCommand("D2")), "ok");
    ASSERT_TRUE(WaitUntil([&] { return ShowNextPosted(); }));
    holder = listener->FindNextReadyAlert(false);
    ASSERT_NE(holder, nullptr);
    // The deletion takes the same way as an answer, but reaches the service as a DeleteAlert call
    // with the alert's path.
    ASSERT_EQ(listener->SendAlertResponse(holder, 0, CQVTrayAlertListener::kActionDeleteAlert, 0, u""), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return Called("DeleteAlert", R"(["Alerts","ImmediatelyVisible","D2"])"); }));
    // Nothing is left to delete, which shows that the call above removed the alert from the
    // repository and was not merely recorded.
    EXPECT_EQ(service.Command(R"(delete-values ["Alerts","ImmediatelyVisible","D2"])"), "ok 0");
}

TEST_F(AlertHubTest, ADispatcherActionIsAnsweredWithItsAddress) {
    ASSERT_EQ(service.Command("url 204 http://example.com/renew"), "ok");
    // S_OK means just that the request was sent. The address comes back later and appears among
    // the listener's recorded actions, hence the wait.
    ASSERT_EQ(listener->SendDispatcherAction(204, u"renew"), S_OK);
    ASSERT_TRUE(WaitUntil([&] {
        // The list is copied first, so both ends of the search belong to the same state even if an
        // action is added meanwhile.
        const auto actions = listener->Actions();
        return std::find(actions.begin(), actions.end(), "open http://example.com/renew") != actions.end();
    }));
    // No wait is needed here: the answer has already arrived, so the request that led to it must
    // be on record.
    EXPECT_TRUE(Called("GetUrl", R"(~""204~"")"));
}

}  // namespace
