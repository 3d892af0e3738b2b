// Several threads deliver messages while hosted objects are added, started,
// stopped and removed: nothing races, leaks or is lost that the hub does not drop.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "hub_test_support.h"
#include "remoting/hub/interop_coclass.h"

namespace {

using namespace qvtest;
using qv::test::WaitUntil;
using Hub = CQVIDLObject<CQVInteropCoClass>;

TEST(HubStressTest, DeliveriesRaceWithObjectsComingAndGoing) {
    qv::test::TempMachineRoot root;
    FakeDispatcher dispatcher;
    Journal journal;
    Hub* made = nullptr;
    ASSERT_EQ(Hub::CreateInstance(&made), S_OK);
    made->AddRef();
    Ref<Hub> hub(made);
    hub->SetConduitDispatcher(&dispatcher);
    hub->SetWaitLimit(20000);
    ASSERT_EQ(hub->Initialize(), S_OK);
    // Objects that stay: every message sent to them must arrive.
    std::deque<Ref<RecordingObject>> stable;
    for (const char16_t* name : {u"s0", u"s1", u"s2", u"s3"}) {
        stable.emplace_back(NewRecordingObject(nullptr, name));
        // Added before the transitions, so these objects pass through each step together with the
        // hub.
        ASSERT_EQ(hub->AddObject(stable.back()->GetUnknown(), name, u"local"), S_OK);
    }
    for (LONG message : {QVINTEROPSTATEMESSAGE_PREINITIALIZE, QVINTEROPSTATEMESSAGE_INITIALIZE,
                         QVINTEROPSTATEMESSAGE_START})
        ASSERT_EQ(hub->TransitionState(message, 0, nullptr), S_OK);

    constexpr int kSenders = 4;
    constexpr int kPerSender = 200;
    std::vector<std::thread> senders;
    for (int sender = 0; sender < kSenders; ++sender) {
        senders.emplace_back([&, sender] {
            const char16_t* targets[] = {u"s0", u"s1", u"s2", u"s3", u"churn0", u"churn1"};
            for (int i = 0; i < kPerSender; ++i) {
                // The sender's reference ends with this iteration, so the hub has to hold its own
                // for as long as the message is queued.
                Ref<IQVInteropMessage> message(MakeMessage(u"local", targets[(i + sender) % 6]));
                hub->SendRequest(message.get());
            }
        });
    }
    std::thread churn([&] {
        for (int round = 0; round < 30; ++round) {
            // Even rounds use churn0 and odd rounds churn1. Each object is added and then named
            // for removal at once, so messages to these two names may find nobody and are not
            // counted.
            const char16_t* name = round % 2 == 0 ? u"churn0" : u"churn1";
            Ref<RecordingObject> object(NewRecordingObject(nullptr, name));
            hub->AddObject(object->GetUnknown(), name, u"local");
            // True for rounds 0, 3 and so on up to 27, ten times in all. No object has the
            // category "nothing", yet the responder s0 is still told.
            if (round % 3 == 0) hub->RequestCategoryPurge(u"nothing", u"s0");
            hub->AddPendingClassName(name);
        }
    });
    // The threads use locals of this test by reference and call the hub, so they are joined before
    // the count and the shutdown.
    for (auto& sender : senders) sender.join();
    churn.join();

    // Recomputes the senders' choice of target. Of the 800 messages s0 gets 133 and s1, s2 and s3
    // get 134 each; the other 265 go to the churn names. With the purges s0 ends at 143.
    int expected[4] = {};
    for (int sender = 0; sender < kSenders; ++sender)
        for (int i = 0; i < kPerSender; ++i)
            if (const int target = (i + sender) % 6; target < 4) ++expected[target];
    // s0 also hears of every purge: ten OnObjectCategoryStopped messages.
    expected[0] += 10;
    // The counts must match exactly: a lost message keeps the wait from ending, and so does one
    // delivered twice once it has been counted.
    ASSERT_TRUE(WaitUntil([&] {
        for (int i = 0; i < 4; ++i)
            if (stable[i]->handled != expected[i]) return false;
        return true;
    }));
    ASSERT_EQ(hub->TransitionState(QVINTEROPSTATEMESSAGE_STOP, 0, nullptr), S_OK);
    ASSERT_EQ(hub->TransitionState(QVINTEROPSTATEMESSAGE_UNINITIALIZE, 0, nullptr), S_OK);
    ASSERT_EQ(hub->Uninitialize(), S_OK);
}

// A dispatch holds the object it found: replacing a started object (which
// retires the one displaced) and STOP/UNINITIALIZE release the list's
// reference while messages to that very name are on their way in.
TEST(HubStressTest, DispatchesHoldTheirObjectWhileItIsReplacedOrStopped) {
    qv::test::TempMachineRoot root;
    FakeDispatcher dispatcher;
    Hub* made = nullptr;
    ASSERT_EQ(Hub::CreateInstance(&made), S_OK);
    made->AddRef();
    Ref<Hub> hub(made);
    hub->SetConduitDispatcher(&dispatcher);
    hub->SetWaitLimit(20000);
    ASSERT_EQ(hub->Initialize(), S_OK);
    for (LONG message : {QVINTEROPSTATEMESSAGE_PREINITIALIZE, QVINTEROPSTATEMESSAGE_INITIALIZE,
                         QVINTEROPSTATEMESSAGE_START})
        ASSERT_EQ(hub->TransitionState(message, 0, nullptr), S_OK);

    std::atomic<bool> sending{true};
    std::atomic<int> sent{0};
    std::vector<std::thread> senders;
    for (int sender = 0; sender < 4; ++sender) {
        senders.emplace_back([&] {
            // The loop runs on through STOP and UNINITIALIZE, because the flag is cleared only
            // after both. That keeps messages arriving while the object is being taken down.
            while (sending.load()) {
                Ref<IQVInteropMessage> message(MakeMessage(u"local", u"replaced"));
                hub->SendRequest(message.get());
                ++sent;
            }
        });
    }
    std::atomic<int> handled{0};
    for (int round = 0; round < 100; ++round) {
        // The test's reference ends with the round. From then on only the hub and a dispatch in
        // progress keep the object alive.
        Ref<RecordingObject> object(NewRecordingObject(nullptr, u"replaced"));
        // Set before AddObject, since a message may reach the object as soon as the hub has it.
        object->onRequest = [&](const std::u16string&) { ++handled; };
        ASSERT_EQ(hub->AddObject(object->GetUnknown(), u"replaced", u"local"), S_OK);
    }
    // Makes sure that at least one message was handled and over 1000 were sent, so the shutdown
    // below really meets traffic.
    ASSERT_TRUE(WaitUntil([&] { return handled.load() > 0 && sent.load() > 1000; }));
    ASSERT_EQ(hub->TransitionState(QVINTEROPSTATEMESSAGE_STOP, 0, nullptr), S_OK);
    ASSERT_EQ(hub->TransitionState(QVINTEROPSTATEMESSAGE_UNINITIALIZE, 0, nullptr), S_OK);
    sending = false;
    for (auto& sender : senders) sender.join();
    // Comes after the joins, so no sender can still be calling the hub.
    ASSERT_EQ(hub->Uninitialize(), S_OK);
}

}  // namespace
