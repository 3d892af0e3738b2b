// The long-operation handler: which operation heads a series, when the main
// window hears of it, removals, the copy the window reads, and the answers
// to a long operation's balloon.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "alert_test_support.h"
#include "core/long_operation_handler.h"
#include "long_operation_support.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "win/utf.h"

namespace {

using Handler = qv::test::LongOperationHandler;
using Listener = CQVIDLObject<qv::test::RecordingListener>;

// Ends with the separator, so what follows it in a head's id starts with the value name.
constexpr char16_t kPrefix[] = u"Framework/LongOperationData/LongOperations/";

// One published update. In the cases below, state 1 starts an operation, 2 reports progress and 4
// finishes it; updateType 2 removes the value.
struct Step {
    const char16_t* value;  // value name
    INT state;
    INT token;
    INT updateType = 0;
    LONGLONG creation = 100;
    const char16_t* provider = u"scanner";
};

// Drives a handler whose sends are captured by `interop` and whose window messages land in a
// window owned by the test, so both can be counted.
class LongOperationHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = qv::test::MakeMainWindowStandIn();
        ASSERT_EQ(Handler::CreateInstance(&handler), S_OK);
        handler->AddRef();
        // Set before Start, because MainWindow() returns this handle to whatever the handler
        // posts.
        handler->window = window;
        ASSERT_EQ(handler->Attach(static_cast<IQVInterop*>(&interop), u"local", u"TrayLongOperationHandler_1"), S_OK);
        ASSERT_EQ(handler->Start(), S_OK);
        // Throws away anything posted during the start, so that a test counts from zero.
        qv::test::TakePosted(window);
    }
    // The fixture's reference has to be the last one once the handler is stopped and
    // uninitialized. The window goes after the handler, which posts to it.
    void TearDown() override {
        handler->Stop();
        handler->Uninitialize();
        EXPECT_EQ(handler->Release(), 0u);
        DestroyWindow(window);
    }

    // Sends the operation as serialized text through DataValuesUpdate, so the handler's parsing is
    // exercised too. A failed ASSERT here leaves only this function, not the calling test.
    void Apply(const Step& step) {
        qvidl_framework::QVLongOperation operation;
        operation.providerId = step.provider;
        operation.name = u"Scan";
        operation.state = step.state;
        operation.creationTime = step.creation;
        operation.operationData.AddTail(CStringW(u"Scanning"));
        auto packages = qv::test::LongOperationPackages(step.value, operation, step.token, step.updateType);
        bool initial = false;
        ASSERT_EQ(handler->DataValuesUpdate(&packages, &initial), S_OK);
    }

    // The head's value name, "" when there is none.
    std::string Head() {
        const std::u16string id = handler->HeadId();
        if (id.empty()) return "";
        EXPECT_EQ(id.rfind(kPrefix, 0), 0u);
        // Strips the prefix and one trailing character. For value A the id has 45 characters: 45 -
        // 43 - 1 leaves the single "A".
        return qv::ToUtf8(id.substr(std::u16string(kPrefix).size(), id.size() - std::u16string(kPrefix).size() - 1));
    }

    // Takes the messages off the queue, so each call counts only the posts since the previous one.
    int HeadPosts() {
        return static_cast<int>(
            qv::test::TakePosted(window, QV_WM_LONGOPERATIONHEADUPDATED, QV_WM_LONGOPERATIONHEADUPDATED).size());
    }

    qv::test::CapturingInterop interop;
    Handler* handler = nullptr;
    HWND window = nullptr;
};

TEST_F(LongOperationHandlerTest, StartSubscribesToTheWholePath) {
    const auto sends = interop.Sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].method, "DataSubscribe");
    EXPECT_NE(sends[0].parameters.find(R"(["Framework","LongOperationData","LongOperations"])"), std::string::npos)
        << sends[0].parameters;
    EXPECT_EQ(CQVLongOperationHandler::Instance(), handler);
}

TEST_F(LongOperationHandlerTest, SeriesRules) {
    // The head after the step, and the number of posts which that step alone caused.
    struct Expect {
        Step step;
        std::string head;
        int posts;
    };
    struct Case {
        const char* name;
        std::vector<Expect> steps;
    };
    // In the first case A becomes head at token 0 and moves on at token 1. Token 0 then is older
    // and is dropped without a post. Finishing at token 2 posts once, the repeated finish at token
    // 3 is silent, and B may take over because A is no longer running. Removing the head empties
    // it without a post.
    const std::vector<Case> cases = {
        {"a series runs, finishes once, and the next starts",
         {{{u"A", 1, 0}, "A", 1},
          {{u"A", 2, 1}, "A", 1},
          {{u"A", 2, 0}, "A", 0},  // an older version token
          {{u"A", 4, 2}, "A", 1},
          {{u"A", 4, 3}, "A", 0},  // finished again with the same name
          {{u"B", 1, 0}, "B", 1}}},
        {"finished before it was ever shown",
         {{{u"A", 4, 0}, "A", 0}, {{u"B", 1, 0}, "B", 1}}},
        {"a running series keeps others out",
         {{{u"A", 1, 0}, "A", 1}, {{u"B", 1, 0}, "A", 0}, {{u"B", 2, 1}, "A", 0}}},
        {"removing the head lets a new series start",
         {{{u"A", 1, 0}, "A", 1}, {{u"A", 1, 1, 2}, "", 0}, {{u"B", 1, 0}, "B", 1}}},
        {"removing an unknown key changes nothing",
         {{{u"A", 1, 0}, "A", 1}, {{u"Z", 1, 0, 2}, "A", 0}}},
        {"an older record of the same provider is refused",
         {{{u"A", 1, 0, 0, 100}, "A", 1}, {{u"A", 2, 1, 0, 50}, "A", 0}, {{u"A", 2, 2, 0, 50, u"other"}, "A", 0}}},
    };
    for (const Case& c : cases) {
        // A restart drops the operations of the case before. Without it, a case opening with token
        // 0 could be refused as older than what the handler still held.
        handler->Stop();
        ASSERT_EQ(handler->Start(), S_OK);
        qv::test::TakePosted(window);
        int index = 0;
        for (const Expect& expect : c.steps) {
            Apply(expect.step);
            EXPECT_EQ(Head(), expect.head) << c.name << ", step " << index;
            EXPECT_EQ(HeadPosts(), expect.posts) << c.name << ", step " << index;
            ++index;
        }
    }
}

TEST_F(LongOperationHandlerTest, TheWindowReadsACopyAndStateOneDropsTheDrawerLink) {
    qvidl_framework::QVLongOperation copy;
    EXPECT_FALSE(handler->GetHeadOperation(copy));
    Apply({u"A", 1, 0});
    ASSERT_TRUE(handler->GetHeadOperation(copy));
    EXPECT_EQ(copy.state, 1);
    EXPECT_EQ(qv::ToUtf8(copy.providerId.Str()), "scanner");
    const auto sends = interop.Sends();
    // The first send is the subscription made by Start; state 1 adds the second.
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[1].method, "RemoveAlertDataLinkItem");
    EXPECT_NE(sends[1].parameters.find(R"("scanner"~"""Scan"~""""~""""~""[]~""""~""2)"), std::string::npos) << sends[1].parameters;
    handler->Stop();
    EXPECT_FALSE(handler->GetHeadOperation(copy));
    EXPECT_EQ(handler->OperationCount(), 0u);
    EXPECT_EQ(CQVLongOperationHandler::Instance(), nullptr);
    // Running again, so that TearDown stops a started handler as in the other tests.
    ASSERT_EQ(handler->Start(), S_OK);
}

TEST_F(LongOperationHandlerTest, TheHeadIsReadWhileUpdatesArrive) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Tokens rise with i, so no update is older than the one before. i % 10 == 9 falls only on
        // odd i, so it is B that gets the finishing state 4, for example at i = 9.
        for (int i = 0; i < 200; ++i) Apply({i % 2 == 0 ? u"A" : u"B", i % 10 == 9 ? 4 : 2, i});
        done = true;
    });
    int reads = 0;
    while (!done) {
        qvidl_framework::QVLongOperation copy;
        if (handler->GetHeadOperation(copy)) {
            // Every update carries the same name, so whichever one is read, anything but "Scan"
            // would mean a copy taken halfway through a change.
            EXPECT_EQ(qv::ToUtf8(copy.name.Str()), "Scan");
        }
        ++reads;
    }
    worker.join();
    EXPECT_GT(reads, 0);
}

TEST_F(LongOperationHandlerTest, BalloonAnswers) {
    qvidl_framework::QVLongOperation operation;
    operation.providerId = u"scanner";
    operation.name = u"Scan";
    operation.notificationDrawerTitle = u"Scan complete";
    operation.autoHandleTimeout = true;
    operation.responseActionId = 5;
    operation.responseActionData = u"details";
    operation.operationData.AddTail(CStringW(u"Scanning"));
    operation.operationData.AddTail(CStringW(u"No threats"));
    // A null operation is accepted and sends nothing: the four sends counted below are the
    // subscription and the three from the next call.
    EXPECT_EQ(handler->SendDetailsResponse(nullptr, true), S_OK);
    ASSERT_EQ(handler->SendDetailsResponse(&operation, true), S_OK);
    auto sends = interop.Sends();
    ASSERT_EQ(sends.size(), 4u);
    EXPECT_EQ(sends[1].method, "AddAlertDataItem");
    // The last line of operationData, "No threats", becomes the item's text, not the first.
    EXPECT_NE(sends[1].parameters.find(R"("scanner"~"""Scan"~"""Scan complete"~"""No threats"~"")"), std::string::npos)
        << sends[1].parameters;
    EXPECT_NE(sends[1].parameters.find("View Details"), std::string::npos);
    EXPECT_EQ(sends[2].method, "AddAlertDataLinkItem");
    EXPECT_EQ(sends[3].method, "RequestActionWithData");
    EXPECT_EQ(sends[3].object, "ActionBroker");
    // Position 0 ties the match to the start of the parameters: provider, name, the handler's
    // object name, then action id 5.
    EXPECT_EQ(sends[3].parameters.find(R"("scanner"~"""TrayLongOperationHandler_1"~""5~"")"), 0u) << sends[3].parameters;
    EXPECT_NE(sends[3].parameters.find(R"("valueName":"LongOperationResponse")"), std::string::npos);

    // 32036 opens the main user interface's page instead of asking the provider.
    qv::test::CapturingInterop listenerInterop;
    // The listener gets an interop of its own, so its sends do not mix with the handler's.
    Listener* listener = nullptr;
    ASSERT_EQ(Listener::CreateInstance(&listener), S_OK);
    listener->AddRef();
    ASSERT_EQ(listener->Attach(static_cast<IQVInterop*>(&listenerInterop), u"local", u"TrayAlertListener_1"), S_OK);
    ASSERT_EQ(listener->Start(), S_OK);
    operation.responseActionId = 32036;
    ASSERT_EQ(handler->SendDetailsResponse(&operation, false), S_OK);
    // Still four, so the handler itself sent nothing; the request shows up at the listener
    // instead.
    EXPECT_EQ(interop.Sends().size(), 4u);
    EXPECT_EQ(listener->Actions(), std::vector<std::string>{"main ui"});
    EXPECT_EQ(listenerInterop.Sends().back().method, "DataSaveValue");
    listener->Stop();
    listener->Uninitialize();
    EXPECT_EQ(listener->Release(), 0u);
}

}  // namespace
