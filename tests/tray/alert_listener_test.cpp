// The alert listener and its holders against a hub stand-in: alerts become
// holders registered under the name their removal uses, ready holders reach
// the main window as a posted message, answers and time-outs become the
// alert manager's requests, and the notification count arms the reminder.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "alert_test_support.h"
#include "core/alert_model.h"
#include "core/tray_utilities.h"
#include "driver/wait_until.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "win/clock.h"
#include "win/utf.h"

namespace {

using qv::test::Text;
using Listener = CQVIDLObject<qv::test::RecordingListener>;

// It ends in a slash, so an id can be appended directly. A holder's path also ends in one: id T1
// gives "Alerts/ImmediatelyVisible/T1/", and a lookup needs that closing slash too.
constexpr char16_t kVisible[] = u"Alerts/ImmediatelyVisible/";

class AlertListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The call is made on the class, not on an instance, so it comes before the listener
        // exists. The reminder test relies on it for its first timer of 60000.
        CQVTrayAlertListener::ResetFirstReminder();
        window = qv::test::MakeMainWindowStandIn();
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(Listener::CreateInstance(&listener), S_OK);
        // This is the fixture's own reference. TearDown gives it back and expects it to be the
        // last, so a test that keeps a listener reference fails there.
        listener->AddRef();
        listener->window = window;
        ASSERT_EQ(listener->Attach(static_cast<IQVInterop*>(&interop), u"local", u"TrayAlertListener_1"), S_OK);
        ASSERT_EQ(listener->Start(), S_OK);
        // Kept as UTF-8 because the recorded request parameters are searched as narrow strings.
        sid = qv::ToUtf8(CQVTrayUtilities::GetUserSID().Str());
    }
    // The order matters: the listener stops and is uninitialized before its last reference goes,
    // and the window it posts to is destroyed only after that.
    void TearDown() override {
        listener->Stop();
        listener->Uninitialize();
        EXPECT_EQ(listener->Release(), 0u);
        DestroyWindow(window);
    }

    // Publishes `alert` (or its removal) under Alerts/ImmediatelyVisible/<id>.
    void Publish(const char16_t* id, const qvidl_framework::QVAlert& alert, INT updateType = 0) {
        // The alert travels as serialized text in a value named "alert". An updateType of 0
        // delivers it and 2 withdraws it; the tests pass an empty alert with a withdrawal because
        // only the path then counts.
        qvidl_framework::DataValue value;
        value.valueName = u"alert";
        value.updateType = updateType;
        value.values.AddTail(CStringW(Text(alert).c_str()));
        qvidl_framework::DataValuePackage package;
        // The path goes out as separate components without slashes, while the holder is later
        // looked up by the joined form with a closing slash.
        for (const char16_t* component : {u"Alerts", u"ImmediatelyVisible", id}) package.path.AddTail(CStringW(component));
        package.dataValues.AddTail(value);
        CQVSerializableList<qvidl_framework::DataValuePackage> packages;
        packages.AddTail(package);
        bool initial = false;
        ASSERT_EQ(listener->DataValuesUpdate(&packages, &initial), S_OK);
    }

    // Publishes a templated alert whose template lies at
    // Framework/AlertTemplates/<id>; its holder, which the caller releases.
    CQVTrayAlertHolder* PublishTemplated(const std::u16string& id, INT type = 8) {
        // The alert's own path and its template's path share the id, so a test can deliver the
        // matching template by passing the same id to DeliverTemplate.
        auto alert = qv::test::MakeAlert((kVisible + id).c_str(), type, 1);
        for (const char16_t* component : {u"Framework", u"AlertTemplates", id.c_str()})
            alert.templatePath.AddTail(CStringW(component));
        Publish(id.c_str(), alert);
        // FindHolder hands out a counted reference, unlike FindNextReadyAlert. Each test that gets
        // a holder this way ends with ReleaseHolderRef; without it the holder would outlive its
        // removal.
        return listener->FindHolder(CStringW((kVisible + id + u"/").c_str()));
    }

    // Finds the holder only when it is the next ready alert, so null can also mean that another
    // alert is ahead or that this one is not ready. No reference is passed to the caller: a test
    // that uses the holder after its removal must add one first.
    CQVTrayAlertHolder* Holder(const char16_t* id) {
        std::u16string path = kVisible;
        path += id;
        path += u"/";
        CQVTrayAlertHolder* ready = listener->FindNextReadyAlert(false);
        return ready != nullptr && ready->GetAlertPath().Str() == path ? ready : nullptr;
    }

    // Template values as the repository sends them to the holder: one
    // package per (version token, update type), all in one update.
    HRESULT DeliverTemplate(CQVTrayAlertHolder* holder, const std::u16string& text,
                            const std::vector<std::pair<INT, INT>>& values, const char16_t* name = u"T1") {
        CQVSerializableList<qvidl_framework::DataValuePackage> packages;
        // The order of the pairs is the order in which the holder meets them, which the version
        // token cases depend on: {6, 2} before {5, 0} makes the second value the older one.
        for (const auto& [token, updateType] : values) {
            qvidl_framework::DataValue value;
            value.valueName = u"template";
            value.versionToken = token;
            value.updateType = updateType;
            value.values.AddTail(CStringW(text.c_str()));
            qvidl_framework::DataValuePackage package;
            for (const char16_t* component : {u"Framework", u"AlertTemplates", name})
                package.path.AddTail(CStringW(component));
            package.dataValues.AddTail(value);
            packages.AddTail(package);
        }
        bool initial = false;
        // The holder is called directly on the calling thread, so the result is the holder's own
        // verdict: S_OK when it took the update, E_FAIL when it no longer has a subscription.
        return holder->DataValuesUpdate(&packages, &initial);
    }

    // Counting also takes the messages off the queue, so a second call sees only what was posted
    // since the first.
    int Posted(UINT message) { return static_cast<int>(qv::test::TakePosted(window, message, message).size()); }

    std::vector<std::string> Methods(std::size_t from = 0) { return interop.Methods(from); }
    std::string Parameters(const std::string& method) { return interop.Parameters(method); }

    qv::test::HostingInterop interop;
    // A counted pointer held by hand: SetUp adds the reference and TearDown releases it.
    Listener* listener = nullptr;
    HWND window = nullptr;
    std::string sid;
};

// Pins the order of requests at both ends. Start subscribes to alert states first and to the data
// last; Stop withdraws the data subscription before the alert state one.
TEST_F(AlertListenerTest, StartSubscribesAndStopWithdrawsAndUnpublishes) {
    EXPECT_EQ(CQVTrayAlertListener::Instance(), listener);
    EXPECT_EQ(Methods(), (std::vector<std::string>{"SubscribeToAlertStateOnPath", "ListenForAlertDataLinkChanges",
                                                   "DataSubscribe"}));
    EXPECT_NE(Parameters("DataSubscribe").find(R"(["Alerts","ImmediatelyVisible"])"), std::string::npos)
        << Parameters("DataSubscribe");
    // The drawer's changes are asked for by user, so the SID of the current user has to be among
    // the parameters.
    EXPECT_NE(Parameters("ListenForAlertDataLinkChanges").find(sid), std::string::npos);
    listener->Stop();
    EXPECT_EQ(CQVTrayAlertListener::Instance(), nullptr);
    // Index 3 skips the three requests of Start, leaving just the two that Stop sends.
    EXPECT_EQ(Methods(3), (std::vector<std::string>{"DataUnsubscribeAll", "UnsubscribeFromAlertStateOnPath"}));
}

TEST_F(AlertListenerTest, AnAlertBecomesARegisteredHolderAndThePostedMessage) {
    // Type 6 in state 1 without a template path needs nothing more, so the holder is ready as soon
    // as the value is read and the message is posted within the same update.
    Publish(u"A1", qv::test::MakeAlert(u"Alerts/ImmediatelyVisible/A1", 6, 1));
    EXPECT_EQ(Posted(QV_WM_SHOWNEXTALERT), 1);
    CQVTrayAlertHolder* holder = Holder(u"A1");
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->IsReady());
    // Registered under exactly the name it is later removed by.
    EXPECT_EQ(interop.Registered(), std::vector<std::u16string>{holder->GetObjectName().Str()});
    EXPECT_EQ(holder->GetObjectName().GetLength(), 38);
}

// Three alerts differ only in their SID: a foreign one is dropped, while the user's own and an
// empty one are kept. That gives two holders, and the dropped alert must leave no registration
// behind either.
TEST_F(AlertListenerTest, TheUserSIDDecidesWhetherAnAlertIsHeld) {
    const std::u16string own = CQVTrayUtilities::GetUserSID().Str();
    Publish(u"Other", qv::test::MakeAlert(u"x", 6, 1, u"S-1-5-21-999"));
    Publish(u"Own", qv::test::MakeAlert(u"y", 6, 1, own.c_str()));
    Publish(u"Anyone", qv::test::MakeAlert(u"z", 6, 1, u""));
    EXPECT_EQ(listener->VisibleCount(), 2u);
    EXPECT_EQ(interop.Registered().size(), 2u);
}

TEST_F(AlertListenerTest, AnAnswerIsSentAndTheHolderLeavesTheHubAndEnds) {
    Publish(u"A1", qv::test::MakeAlert(u"Alerts/ImmediatelyVisible/A1", 6, 1));
    CQVTrayAlertHolder* holder = Holder(u"A1");
    ASSERT_NE(holder, nullptr);
    // Copied now, because the name is compared with the hub's removals after the answer has taken
    // the holder out.
    const std::u16string name = holder->GetObjectName().Str();
    // Keeps the holder alive past its own removal, so that the Release further down can prove that
    // nobody else still refers to it.
    holder->AddHolderRef();
    // Marks the alert as being on screen. From here a new value for the path must not replace what
    // the user is looking at, so the type stays 6 although 7 is published.
    holder->SetShowing(true);
    // A second value while it shows is ignored.
    Publish(u"A1", qv::test::MakeAlert(u"Alerts/ImmediatelyVisible/A1", 7, 1));
    EXPECT_EQ(holder->GetAlert()->alertType, 6);

    const std::size_t before = interop.Sends().size();
    // The action 12, the checkbox value 1 and the text "answer" each turn up in the request below.
    // The response is 0, not the time-out code 1457, and so "timeout" is false.
    ASSERT_EQ(listener->SendAlertResponse(holder, 0, 12, 1, u"answer"), S_OK);
    EXPECT_EQ(Methods(before), std::vector<std::string>{"SendAlertResponse"});
    const std::string sent = Parameters("SendAlertResponse");
    EXPECT_NE(sent.find(R"("Responder"~""12~""{"alertId":"Alerts/ImmediatelyVisible/A1","checkboxValues":1,)"
                        R"("data":"answer","timeout":false})"),
              std::string::npos)
        << sent;
    EXPECT_EQ(interop.Removed(), std::vector<std::u16string>{name});
    EXPECT_TRUE(interop.Registered().empty());
    EXPECT_EQ(listener->VisibleCount(), 0u);
    // The hub's and the list's references are gone: this one is the last.
    EXPECT_EQ(holder->GetUnknown()->Release(), 0u);

    // An answered path is not remembered as finished: the same path published again gets a new
    // holder.
    Publish(u"A1", qv::test::MakeAlert(u"Alerts/ImmediatelyVisible/A1", 6, 1));
    EXPECT_EQ(listener->VisibleCount(), 1u);
}

// Runs each kind of answer against a fresh alert and compares both outlets: the requests sent
// through the interop and the local actions the listener recorded. Whatever the kind, the alert
// must be gone from the list afterwards.
TEST_F(AlertListenerTest, TimeOutsAndActionsBecomeTheirRequests) {
    struct Case {
        const char* name;
        bool autoHandle;
        // A time-out is told by the response 1457 with action 0; the other cases have response 0
        // and are told apart by their action.
        INT response, action;
        const char16_t* data;
        std::vector<std::string> methods;
        std::vector<std::string> actions;
    };
    // The data can change the route of one action: with 32032, "204" is looked up through GetUrl
    // while a full web address is opened directly. For a time-out, bAutoHandleTimeout decides
    // whether the alert is deleted or its answer is sent on.
    const std::vector<Case> cases = {
        {"time-out, auto-handled", true, 1457, 0, u"", {"UpdateAlertState", "DeleteAlert"}, {}},
        {"time-out", false, 1457, 0, u"", {"UpdateAlertState", "SendAlertResponse"}, {}},
        {"dispatcher action", false, 0, 32032, u"204", {"GetUrl", "DeleteAlert"}, {}},
        {"web address", false, 0, 32032, u"http://example.com/", {"DeleteAlert"}, {"open http://example.com/"}},
        {"list with text", false, 0, 32034, uR"(["205","why"])", {"GetUrl", "DeleteAlert"}, {}},
        {"main ui page", false, 0, 32036, u"NOTIFICATIONS", {"DataSaveValue", "DeleteAlert"}, {"main ui"}},
        {"delete", false, 0, 32038, u"", {"DeleteAlert"}, {}},
    };
    // All cases reuse the path A1. That works only because each answer removes its holder; a
    // leftover one would spoil the next case's Holder lookup and count.
    for (const Case& c : cases) {
        auto alert = qv::test::MakeAlert(u"Alerts/ImmediatelyVisible/A1", 6, 1);
        alert.bAutoHandleTimeout = c.autoHandle;
        Publish(u"A1", alert);
        CQVTrayAlertHolder* holder = Holder(u"A1");
        ASSERT_NE(holder, nullptr) << c.name;
        // The recordings grow over the whole test, so each case notes where its own part begins,
        // here for the requests and below for the actions.
        const std::size_t before = interop.Sends().size();
        const std::size_t actionsBefore = listener->Actions().size();
        ASSERT_EQ(listener->SendAlertResponse(holder, c.response, c.action, 0, c.data), S_OK) << c.name;
        EXPECT_EQ(Methods(before), c.methods) << c.name;
        const auto actions = listener->Actions();
        EXPECT_EQ(std::vector<std::string>(actions.begin() + actionsBefore, actions.end()), c.actions) << c.name;
        EXPECT_EQ(listener->VisibleCount(), 0u) << c.name;
        const auto sends = interop.Sends();
        // Goes through this case's requests only and checks the parameters by method, since one
        // answer can produce two requests of different kinds.
        for (std::size_t i = before; i < sends.size(); ++i) {
            if (sends[i].method == "DeleteAlert" || sends[i].method == "UpdateAlertState") {
                // The whole path, last component included.
                EXPECT_NE(sends[i].parameters.find(R"(["Alerts","ImmediatelyVisible","A1"])"), std::string::npos)
                    << c.name << ": " << sends[i].parameters;
            }
            // The looked-up number leads the argument list. Plain "204" leaves the other arguments
            // empty, while the list ["205","why"] is split: 205 becomes the number and "why" fills
            // the last argument.
            if (sends[i].method == "GetUrl") {
                EXPECT_EQ(sends[i].object, "DispatcherManager");
                EXPECT_TRUE(sends[i].parameters.find(R"(~""204~""""~""""~""""~"")") != std::string::npos ||
                            sends[i].parameters.find(R"(~""205~""""~""""~"""why"~"")") != std::string::npos)
                    << sends[i].parameters;
            }
            // In this table only the time-out that is not auto-handled gets here, so the flag must
            // be true, the opposite of the answer test above.
            if (sends[i].method == "SendAlertResponse") {
                EXPECT_NE(sends[i].parameters.find(R"("timeout":true)"), std::string::npos);
            }
        }
    }
    EXPECT_EQ(interop.Registered().size(), 0u);
}

// In game mode a ready alert is not announced to the window. Its state is updated and an entry is
// added to the notification drawer instead, and the holder no longer counts as ready.
TEST_F(AlertListenerTest, GameModeMovesReadyAlertsToTheDrawer) {
    listener->gameMode = true;
    auto alert = qv::test::MakeAlert(u"Alerts/ImmediatelyVisible/G1", 6, 1);
    // The two ids become the first two arguments of AddAlertDataLinkItem, "Responder" and then
    // "Child", so their order in the list matters.
    alert.notificationDrawerIds.AddTail(CStringW(u"Responder"));
    alert.notificationDrawerIds.AddTail(CStringW(u"Child"));
    Publish(u"G1", alert);
    EXPECT_EQ(Posted(QV_WM_SHOWNEXTALERT), 0);
    EXPECT_EQ(Methods(3), (std::vector<std::string>{"UpdateAlertState", "AddAlertDataLinkItem"}));
    EXPECT_NE(Parameters("AddAlertDataLinkItem").find(R"("Responder"~"""Child"~""""~""""~""["Alerts",)"), std::string::npos)
        << Parameters("AddAlertDataLinkItem");
    EXPECT_EQ(listener->FindNextReadyAlert(false), nullptr);

    // A forced alert shows all the same.
    auto forced = qv::test::MakeAlert(u"Alerts/ImmediatelyVisible/G2", 6, 1);
    // This flag overrides the game mode check, so the alert takes the ordinary route and its
    // message is posted while game mode is still on.
    forced.bForceAlertForGameMode = true;
    Publish(u"G2", forced);
    EXPECT_EQ(Posted(QV_WM_SHOWNEXTALERT), 1);
}

// Covers both sides of a withdrawal. R2 is not showing and goes at once; R1 is showing, so it is
// only marked and stays in the list until its answer arrives.
TEST_F(AlertListenerTest, ARemovalWaitsUntilAShowingAlertIsAnswered) {
    Publish(u"R1", qv::test::MakeAlert(u"Alerts/ImmediatelyVisible/R1", 6, 1));
    Publish(u"R2", qv::test::MakeAlert(u"Alerts/ImmediatelyVisible/R2", 6, 1));
    ASSERT_EQ(listener->VisibleCount(), 2u);
    Publish(u"R2", qv::test::MakeAlert(u"", 0, 0), 2);
    EXPECT_EQ(listener->VisibleCount(), 1u);
    EXPECT_EQ(interop.Removed().size(), 1u);

    CQVTrayAlertHolder* holder = Holder(u"R1");
    ASSERT_NE(holder, nullptr);
    holder->SetShowing(true);
    Publish(u"R1", qv::test::MakeAlert(u"", 0, 0), 2);
    // The mark is what the later answer reads: the holder stays counted for now, which keeps the
    // alert on screen valid.
    EXPECT_TRUE(holder->IsRemoveWhenDone());
    EXPECT_EQ(listener->VisibleCount(), 1u);
    const std::size_t before = interop.Sends().size();
    ASSERT_EQ(listener->SendAlertResponse(holder, 0, 12, 0, u""), S_OK);
    // Action 12 would normally send SendAlertResponse. For an alert already withdrawn there is
    // nobody left to answer, so the only request is the deletion.
    EXPECT_EQ(Methods(before), std::vector<std::string>{"DeleteAlert"});
    EXPECT_EQ(listener->VisibleCount(), 0u);
    EXPECT_EQ(interop.Removed().size(), 2u);
}

// The modal is posted on reaching 20 and not again at 25. The counts 3, 0 and 19 must post
// nothing.
TEST_F(AlertListenerTest, TheNotificationCountArmsTheReminderAndPostsTheModalOnce) {
    INT count = 3;
    ASSERT_EQ(listener->NumAlertDataLinks(&count), S_OK);
    count = 0;
    ASSERT_EQ(listener->NumAlertDataLinks(&count), S_OK);
    count = 19;
    ASSERT_EQ(listener->NumAlertDataLinks(&count), S_OK);
    EXPECT_EQ(Posted(QV_WM_SHOWNOTIFICATIONMODAL), 0);
    count = 20;
    ASSERT_EQ(listener->NumAlertDataLinks(&count), S_OK);
    count = 25;
    ASSERT_EQ(listener->NumAlertDataLinks(&count), S_OK);
    EXPECT_EQ(Posted(QV_WM_SHOWNOTIFICATIONMODAL), 1);
    // Five counts leave four timer entries: the first is 60000 and the later ones are 10000.
    EXPECT_EQ(listener->Actions(),
              (std::vector<std::string>{"timer 60000", "timer 10000", "timer 10000", "timer 10000"}));
    EXPECT_EQ(listener->NumAlertDataLinks(nullptr), E_INVALIDARG);
}

// Follows the count through additions, removals and a clearing. A change of 1 adds and 3 removes;
// an empty or null item list is refused before anything is counted or any timer touched.
TEST_F(AlertListenerTest, DrawerChangesCountUpAndDown) {
    CQVSerializableList<qvidl_framework::QVAlertDataItem> items;
    INT value = 0;
    INT added = 1;
    INT removed = 3;
    EXPECT_EQ(listener->AlertDataLinkChanged(&items, &value, &added), E_INVALIDARG);
    EXPECT_EQ(listener->AlertDataLinkChanged(nullptr, &value, &added), E_INVALIDARG);
    items.AddTail(qvidl_framework::QVAlertDataItem());
    ASSERT_EQ(listener->AlertDataLinkChanged(&items, &value, &added), S_OK);
    EXPECT_EQ(listener->NotificationCount(), 1u);
    EXPECT_TRUE(listener->NewNotification());
    ASSERT_EQ(listener->AlertDataLinkChanged(&items, &value, &removed), S_OK);
    // One removal more than there were additions: the count stays at 0 instead of wrapping around,
    // which matters because it is unsigned.
    ASSERT_EQ(listener->AlertDataLinkChanged(&items, &value, &removed), S_OK);
    EXPECT_EQ(listener->NotificationCount(), 0u);
    ASSERT_EQ(listener->AlertDataLinkChanged(&items, &value, &added), S_OK);
    ASSERT_EQ(listener->AlertDataLinkRemoved(nullptr, &value), S_OK);
    INT cleared = 2;
    ASSERT_EQ(listener->AlertDataLinkChanged(&items, &value, &added), S_OK);
    ASSERT_EQ(listener->AlertDataLinkEntriesCleared(&cleared), S_OK);
    EXPECT_EQ(listener->NotificationCount(), 0u);
    // Read against the calls: each addition starts the 1000 timer, both removals and
    // AlertDataLinkRemoved stop it, and the final clearing resets the count without an entry of
    // its own. The two refused calls left none.
    EXPECT_EQ(listener->Actions(), (std::vector<std::string>{"timer 1000", "kill timer", "kill timer", "timer 1000",
                                                             "kill timer", "timer 1000"}));
}

// Uses answers without a holder, which menu items send. The item name crosses the message queue as
// a heap copy in lParam, so exactly one side has to free it: the receiver when the post succeeds,
// the sender when it fails.
TEST_F(AlertListenerTest, TheMenuItemNameIsPostedAndFreedWhenThePostFails) {
    ASSERT_EQ(listener->SendAlertResponse(nullptr, 0, 1475, 0, u"Scan Now"), S_OK);
    const auto posted = qv::test::TakePosted(window, QV_WM_RUNMENUITEM, QV_WM_RUNMENUITEM);
    ASSERT_EQ(posted.size(), 1u);
    // The message was taken off the queue here, so the test now owns the string and deletes it
    // after the comparison.
    auto* name = reinterpret_cast<CStringW*>(posted[0].lParam);
    EXPECT_EQ(qv::ToUtf8(name->Str()), "Scan Now");
    delete name;
    // A window that is gone: the copy is freed here (the leak check would see it otherwise).
    HWND gone = qv::test::MakeMainWindowStandIn();
    DestroyWindow(gone);
    listener->window = gone;
    // The failed post is not reported to the caller: the answer still returns S_OK.
    EXPECT_EQ(listener->SendAlertResponse(nullptr, 0, 1475, 0, u"Scan Now"), S_OK);
    listener->window = window;
    ASSERT_EQ(listener->SendAlertResponse(nullptr, 0, 32036, 0, u"NOTIFICATIONS"), S_OK);
    EXPECT_TRUE(listener->MainUIOpened());
    // The backslashes are part of the expected text: the page is a JSON object that is itself
    // stored as a string inside the JSON parameters.
    EXPECT_NE(Parameters("DataSaveValue").find(R"({\"assembly\":\"\",\"name\":\"NOTIFICATIONS\"})"),
              std::string::npos)
        << Parameters("DataSaveValue");
}

// Follows a templated alert from registration to readiness: it is held and registered at once,
// subscribes to its template under its own name, and is announced only when the template arrives.
TEST_F(AlertListenerTest, ATemplatedAlertIsReadyOnlyWithItsTemplate) {
    auto alert = qv::test::MakeAlert(u"Alerts/ImmediatelyVisible/T1", 8, 1);
    for (const char16_t* component : {u"Framework", u"AlertTemplates", u"T1"})
        alert.templatePath.AddTail(CStringW(component));
    Publish(u"T1", alert);
    EXPECT_EQ(Posted(QV_WM_SHOWNEXTALERT), 0);
    ASSERT_EQ(interop.Registered().size(), 1u);
    const std::u16string name = interop.Registered()[0];
    // A copy of the recording, not a view: its size marks the state before the template and is
    // compared again twice below.
    const auto sends = interop.Sends();
    EXPECT_EQ(sends.back().method, "DataSubscribe");
    // Position 0 means the holder's name is the first argument. The repository delivers to that
    // name, so it has to be the one the holder was registered under.
    EXPECT_EQ(sends.back().parameters.find("\"" + qv::ToUtf8(name) + "\""), 0u) << sends.back().parameters;
    EXPECT_NE(sends.back().parameters.find(R"(["Framework","AlertTemplates","T1"])"), std::string::npos);

    CQVTrayAlertHolder* holder = listener->FindHolder(CStringW(u"Alerts/ImmediatelyVisible/T1/"));
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->IsTemplateSubscribed());
    EXPECT_FALSE(holder->IsReady());
    listener->MoveVisibleAlertsToNotificationDrawer();  // not ready: nothing moves
    EXPECT_EQ(interop.Sends().size(), sends.size());

    qvidl_framework::QVAlertTemplate body;
    body.alertTemplateType = 3;
    CQVAlert::AddTemplateItem(&body, 1, u"OK", 1, 1, u"", false);
    EXPECT_EQ(DeliverTemplate(holder, Text(body), {{0, 0}}), S_OK);
    EXPECT_TRUE(holder->IsReady());
    EXPECT_FALSE(holder->IsTemplateSubscribed());
    ASSERT_NE(holder->GetTemplate(), nullptr);
    EXPECT_EQ(holder->GetTemplate()->items.GetCount(), 1u);
    // Token 0 is accepted on a new holder, so the starting value must count as older than 0.
    EXPECT_EQ(holder->LastVersionToken(), 0);
    EXPECT_EQ(Posted(QV_WM_SHOWNEXTALERT), 1);
    // Taking the template ends the subscription, and that is the only request: showing the alert
    // is a posted message, not a request.
    EXPECT_EQ(Methods(sends.size()), std::vector<std::string>{"DataUnsubscribeAll"});
    holder->ReleaseHolderRef();
}

// The repository reports a path's value as soon as it takes the
// subscription: the template may arrive before the send that asked for it
// has returned.
TEST_F(AlertListenerTest, ATemplateAnsweringItsSubscriptionAtOnceIsTaken) {
    qvidl_framework::QVAlertTemplate body;
    body.alertTemplateType = 3;
    CQVAlert::AddTemplateItem(&body, 1, u"OK", 1, 1, u"", false);
    // S_FALSE is a marker: if the callback never ran, the check for S_OK below fails instead of
    // passing by accident.
    HRESULT delivered = S_FALSE;
    interop.OnSend([&](const qv::test::CapturingInterop::Sent& sent) {
        // The delivery itself sends an unsubscribe request, which comes back through this
        // callback. Reacting to the subscription alone keeps it from delivering again.
        if (sent.method != "DataSubscribe") return;
        // The lookup succeeds only if the holder is already in the list when it subscribes, so the
        // listener has to add it first.
        CQVTrayAlertHolder* holder = listener->FindHolder(CStringW(u"Alerts/ImmediatelyVisible/Q1/"));
        ASSERT_NE(holder, nullptr);
        delivered = DeliverTemplate(holder, Text(body), {{0, 0}}, u"Q1");
        holder->ReleaseHolderRef();
    });
    CQVTrayAlertHolder* holder = PublishTemplated(u"Q1");
    // The callback refers to locals of this test, so it is removed before they go out of scope;
    // TearDown still sends requests.
    interop.OnSend(nullptr);
    EXPECT_EQ(delivered, S_OK);
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->IsReady());
    EXPECT_FALSE(holder->IsTemplateSubscribed()) << "withdrawn when the template came";
    EXPECT_EQ(Posted(QV_WM_SHOWNEXTALERT), 1);
    holder->ReleaseHolderRef();
}

// The repository sends a template once: one that finds the mutex busy
// past the answer's limit waits on while the holder still wants it, instead
// of leaving the alert without its template for good.
TEST_F(AlertListenerTest, ATemplateOutwaitsABusyMutex) {
    // Wait limits now run out only when the test advances the clock, so the busy period can be set
    // exactly to the limit.
    qv::clock::ManualClock clock;
    CQVTrayAlertHolder* holder = PublishTemplated(u"B1");
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(holder->WaitForMutex(0));  // a slow reader
    qvidl_framework::QVAlertTemplate body;
    CQVAlert::AddTemplateItem(&body, 1, u"OK", 1, 1, u"", false);
    // Delivered from a second thread because this one holds the mutex and has to stay free to move
    // the clock.
    auto delivered = std::async(std::launch::async, [&] { return DeliverTemplate(holder, Text(body), {{0, 0}}, u"B1"); });
    // The delivery must already be waiting when the clock moves. An earlier advance would pass
    // before its limit had started, and the limit would never be reached.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(CQVTrayAlertHolder::kAnswerWaitMs);
    // Either the delivery gave up, or it waits again.
    ASSERT_TRUE(qv::driver::WaitUntil([&] {
        return delivered.wait_for(std::chrono::seconds(0)) == std::future_status::ready || clock.WaiterCount() == 1;
    }));
    // Not ready is the wanted result here: the first limit has passed and the delivery is waiting
    // for the mutex again.
    EXPECT_NE(delivered.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the template was dropped";
    holder->ReleaseMutex();
    ASSERT_EQ(delivered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(delivered.get(), S_OK);
    EXPECT_TRUE(holder->IsReady());
    holder->ReleaseHolderRef();
}

// Shows how a holder weighs template values: a value counts only if its token is higher than the
// last one seen, and a removal also uses up its token without making the alert ready.
TEST_F(AlertListenerTest, TemplateValuesByVersionTokenAndUpdateType) {
    struct Case {
        const char* name;
        std::vector<std::pair<INT, INT>> values;  // token, update type
        bool ready;
        LONG lastToken;
    };
    // In the third case the removal with token 4 is taken first, so the template with the same 4
    // is not newer and is skipped. In the fourth, 5 comes after 6 and is skipped likewise; the
    // last token stays 6.
    const std::vector<Case> cases = {
        {"first token", {{0, 0}}, true, 0},
        {"removal", {{3, 2}}, false, 3},
        {"same token again", {{4, 2}, {4, 0}}, false, 4},
        {"older token", {{6, 2}, {5, 0}}, false, 6},
    };
    int id = 0;
    for (const Case& c : cases) {
        // Holders of earlier cases remain in the list, so each case gets its own id, V1 to V4, and
        // starts without a token.
        const std::u16string name = u"V" + qv::ToUtf16(std::to_string(++id));
        CQVTrayAlertHolder* holder = PublishTemplated(name, 5);
        ASSERT_NE(holder, nullptr) << c.name;
        qvidl_framework::QVAlertTemplate body;
        EXPECT_EQ(DeliverTemplate(holder, Text(body), c.values, name.c_str()), S_OK) << c.name;
        // Withdrawn with the first value: a later one is refused.
        EXPECT_EQ(DeliverTemplate(holder, Text(body), {{9, 0}}, name.c_str()), E_FAIL) << c.name;
        EXPECT_EQ(holder->IsReady(), c.ready) << c.name;
        // The refused delivery with token 9 must leave no trace: the last token is still the one
        // from the case's own values.
        EXPECT_EQ(holder->LastVersionToken(), c.lastToken) << c.name;
        holder->ReleaseHolderRef();
    }
}

// Runs template deliveries and new alert values against the same holder on two threads, 100 rounds
// each. There is no fixed order to check, only that the alert survives and no access collides.
TEST_F(AlertListenerTest, ATemplateArrivesWhileTheAlertIsReadAgain) {
    auto alert = qv::test::MakeAlert(u"Alerts/ImmediatelyVisible/C1", 8, 1);
    for (const char16_t* component : {u"Framework", u"AlertTemplates", u"C1"})
        alert.templatePath.AddTail(CStringW(component));
    Publish(u"C1", alert);
    CQVTrayAlertHolder* holder = listener->FindHolder(CStringW(u"Alerts/ImmediatelyVisible/C1/"));
    ASSERT_NE(holder, nullptr);
    const std::u16string body = Text(qvidl_framework::QVAlertTemplate());
    // The holder's own thread takes templates while the listener's reads the alert again.
    std::thread templates([&] {
        // The rising token makes each template newer than the last one. The result of the delivery
        // is not checked, since it depends on how the two threads interleave.
        for (int i = 0; i < 100; ++i) {
            // Subscribing reads the alert: under the mutex, as the listener's finalisation does.
            ASSERT_TRUE(holder->WaitForMutex(CQVTrayAlertHolder::kAnswerWaitMs));
            holder->SubscribeToTemplatePath();
            holder->ReleaseMutex();
            DeliverTemplate(holder, body, {{i, 0}}, u"C1");
        }
    });
    for (int i = 0; i < 100; ++i) Publish(u"C1", alert);
    // Joined before the alert is read, so the check sees the final state and the thread cannot
    // outlive the locals it refers to.
    templates.join();
    EXPECT_NE(holder->GetAlert(), nullptr);
    holder->ReleaseHolderRef();
}

// The reader of an alert for another user holds the mutex and releases it
// itself; the holder's clean-up must not release it first.
TEST_F(AlertListenerTest, AnAlertForAnotherUserLeavesTheReadersHoldToTheReader) {
    // Created directly, without the listener or the hub, so that nothing except this test takes or
    // releases its mutex.
    CQVIDLObject<CQVTrayAlertHolder>* holder = nullptr;
    ASSERT_EQ(CQVIDLObject<CQVTrayAlertHolder>::CreateInstance(&holder), S_OK);
    holder->AddRef();
    ASSERT_TRUE(holder->WaitForMutex(0));
    const std::u16string text = Text(qv::test::MakeAlert(u"U1", 6, 1, u"S-1-5-21-other"));
    EXPECT_EQ(holder->UnserializeAlert(u"S-1-5-21-mine", text.c_str(), false), E_FAIL);
    EXPECT_EQ(holder->GetAlert(), nullptr);
    // The first release succeeds and the second fails, which shows the hold count was exactly one:
    // the clean-up neither released the reader's hold nor left one of its own.
    EXPECT_TRUE(holder->ReleaseMutex()) << "the reader's one hold is still there";
    EXPECT_FALSE(holder->ReleaseMutex()) << "and there was only one";
    holder->Release();
}

// State 0 without a template: the alert is held and counted, but it is neither offered as the next
// ready one nor announced to the window.
TEST_F(AlertListenerTest, ANonTemplatedAlertOutsideState1NeverBecomesReady) {
    Publish(u"S0", qv::test::MakeAlert(u"S0", 6, 0));
    EXPECT_EQ(listener->VisibleCount(), 1u);
    EXPECT_EQ(listener->FindNextReadyAlert(false), nullptr);
    EXPECT_EQ(Posted(QV_WM_SHOWNEXTALERT), 0);
}

TEST_F(AlertListenerTest, AHolderWindowSlotIsEmptiedByCleanUpAndForgottenWhenTheWindowGoes) {
    Publish(u"W1", qv::test::MakeAlert(u"W1", 6, 1));
    CQVTrayAlertHolder* holder = listener->FindHolder(CStringW(u"Alerts/ImmediatelyVisible/W1/"));
    ASSERT_NE(holder, nullptr);
    {
        // The inner scope ends the window's life before the holder's, which is the order the last
        // part of the test needs.
        CQVTrayAlertHolderWindow shown;
        shown.Attach(holder);
        EXPECT_EQ(shown.GetAlertHolder(), holder);
        // Re-read for another user: the holder cleans up and empties the window's slot.
        ASSERT_TRUE(holder->WaitForMutex(0));
        EXPECT_EQ(holder->UnserializeAlert(u"S-1-5-21-1", Text(qv::test::MakeAlert(u"W1", 6, 1, u"S-1-5-21-2")).c_str(),
                                           false),
                  E_FAIL);
        holder->ReleaseMutex();
        EXPECT_EQ(shown.GetAlertHolder(), nullptr);
        EXPECT_EQ(holder->GetAlert(), nullptr);
        // Attached again because the clean-up emptied the slot; without a link, the destruction at
        // the end of the scope would have nothing to undo.
        shown.Attach(holder);
    }
    // The window is gone; the holder's stop must not write into it (the address checker would see it).
    listener->RemoveAlertFromVisibleList(u"Alerts/ImmediatelyVisible/W1/", true);
    holder->ReleaseHolderRef();
}

TEST_F(AlertListenerTest, AnAbandonedHolderMutexCountsAsNotObtained) {
    Publish(u"M1", qv::test::MakeAlert(u"M1", 6, 1));
    CQVTrayAlertHolder* holder = listener->FindHolder(CStringW(u"Alerts/ImmediatelyVisible/M1/"));
    ASSERT_NE(holder, nullptr);
    // The thread ends while it still owns the mutex, which Windows reports to the next waiter as
    // abandoned. The join makes sure that has happened before the wait below.
    std::thread([holder] { ASSERT_TRUE(holder->WaitForMutex(0)); }).join();
    // Windows grants ownership with an abandoned mutex, but the state it guarded may be half
    // written, so the holder reports failure.
    EXPECT_FALSE(holder->WaitForMutex(0));
    holder->ReleaseMutex();
    holder->ReleaseHolderRef();
}

// A removal has to wait for a busy holder. If it kept the list locked meanwhile, the window thread
// would stall on its next read; the test holds the mutex, starts a removal and reads the list
// during the wait.
TEST_F(AlertListenerTest, ARemovalWaitsForTheHolderOutsideTheListLock) {
    // No wait limit can expire while the clock stands still, so the removal ends only when the
    // owner lets go of the mutex.
    qv::clock::ManualClock clock;
    Publish(u"L1", qv::test::MakeAlert(u"L1", 6, 1));
    CQVTrayAlertHolder* holder = listener->FindHolder(CStringW(u"Alerts/ImmediatelyVisible/L1/"));
    ASSERT_NE(holder, nullptr);
    // Another thread answers the alert: it holds the mutex until told.
    std::promise<void> taken;
    std::promise<void> release;
    std::thread owner([&] {
        ASSERT_TRUE(holder->WaitForMutex(0));
        taken.set_value();
        release.get_future().wait();
        holder->ReleaseMutex();
    });
    taken.get_future().wait();
    auto removed = std::async(std::launch::async, [&] {
        return listener->RemoveAlertFromVisibleList(u"Alerts/ImmediatelyVisible/L1/", true);
    });
    // The read below proves something only once the removal is really blocked on the holder.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    // The window thread reads the list meanwhile without waiting for the holder.
    auto read = std::async(std::launch::async, [&] { return listener->FindNextReadyAlert(false); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The alert is still listed while its removal waits; it leaves the list only after the holder
    // could be taken.
    EXPECT_EQ(read.get(), holder);
    release.set_value();
    owner.join();
    ASSERT_EQ(removed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(removed.get());
    EXPECT_EQ(listener->VisibleCount(), 0u);
    holder->ReleaseHolderRef();
}

}  // namespace
