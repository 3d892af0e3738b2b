// The interop hub with fake dispatcher and recording hosted objects: the
// transition table, each pass's failure points, routing, waiting messages
// and their reposting on the manual clock, "IQ" = 0, diagnostics, listeners,
// the main loop, the faults the hub mends, and its log lines.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "hub_test_support.h"
#include "log_test_support.h"
#include "logging/log_test_hooks.h"
#include "logging/qv_log.h"
#include "remoting/hub/interop_coclass.h"
#include "remoting/threads/standard_controller.h"
#include "win/clock.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

using namespace qvtest;
using qv::test::WaitUntil;
using Hub = CQVIDLObject<CQVInteropCoClass>;

constexpr LONG kPre = QVINTEROPSTATEMESSAGE_PREINITIALIZE, kInit = QVINTEROPSTATEMESSAGE_INITIALIZE,
               kStart = QVINTEROPSTATEMESSAGE_START, kStop = QVINTEROPSTATEMESSAGE_STOP,
               kUninit = QVINTEROPSTATEMESSAGE_UNINITIALIZE;

// Writes the value under the machine key, which the fixture's temporary root stands in for. Tests
// call it between DropHub and MakeHub, so that the new hub is certain to see it.
bool SetIq(DWORD value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExW(key, u"IQ", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                    ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// The references an object has besides the one asked about.
ULONG References(IUnknown* object) {
    // With only the test's reference left, AddRef makes 2 and Release returns 1. A result of 1
    // therefore means that the hub has let go, and 2 that something still holds the object. While
    // hub threads run the figure is only momentary, so tests poll it.
    object->AddRef();
    return object->Release();
}

// Gives each test a hub that is initialized but has made no transition, so the test chooses the
// state it works from. Hosted objects are kept in a member of the fixture, which lets their counts
// be read after the hub has dropped them.
class HubTest : public ::testing::Test {
protected:
    void SetUp() override { MakeHub(); }
    void TearDown() override { DropHub(); }

    void MakeHub() {
        Hub* made = nullptr;
        ASSERT_EQ(Hub::CreateInstance(&made), S_OK);
        made->AddRef();
        hub.Reset(made);
        // The dispatcher and the wait limit are set before Initialize and the transitions that use
        // them.
        hub->SetConduitDispatcher(&dispatcher);
        hub->SetWaitLimit(20000);
        ASSERT_EQ(hub->Initialize(), S_OK);
    }
    // May be called with no hub, which lets a test drop its hub and make another while TearDown
    // still works. Only the started and stopped states need a transition first; from the others
    // the hub goes straight to Uninitialize.
    void DropHub() {
        if (hub.get() == nullptr) return;
        const LONG state = hub->State();
        if (state == QVINTEROPSTATE_STARTED) hub->TransitionState(kStop, 0, nullptr);
        // The state is read again, because the stop above may have changed it.
        if (hub->State() == QVINTEROPSTATE_STOPPED) hub->TransitionState(kUninit, 0, nullptr);
        hub->Uninitialize();
        hub.Reset();
    }
    void To(LONG state) {
        const LONG path[] = {kPre, kInit, kStart, kStop, kUninit};
        // The current state is the index of the message that leads out of it: path[0] is kPre for
        // a new hub and path[3] is kStop for a started one. It only moves forward, and a failed
        // transition leaves the function instead of looping for ever.
        for (LONG s = hub->State(); s < state; s = hub->State()) ASSERT_EQ(hub->TransitionState(path[s], 0, nullptr), S_OK);
    }
    RecordingObject* Add(const char16_t* name, const char16_t* category = u"local") {
        RecordingObject* object = NewRecordingObject(&journal, name);
        // The deque takes over the new object's reference. The returned pointer is borrowed and
        // stays valid until the deque is cleared.
        objects.emplace_back(object);
        EXPECT_EQ(hub->AddObject(object->GetUnknown(), name, category), S_OK);
        return object;
    }
    bool InList(int list, const std::u16string& name) {
        // Works on a snapshot, so the hub may change its lists meanwhile. Names are compared with
        // case.
        for (const auto& entry : hub->ListSnapshot(list))
            if (name == entry.name) return true;
        return false;
    }
    bool Started(const std::u16string& name) { return InList(CQVInteropCoClass::kStarted, name); }
    void Send(const char16_t* conduit, const char16_t* object, const char16_t* function = u"Ping") {
        // The message is released when Send returns, so whatever the hub still has to deliver
        // rests on its own reference.
        Ref<IQVInteropMessage> message(MakeMessage(conduit, object, function));
        EXPECT_EQ(hub->SendRequest(message.get()), S_OK);
    }

    qv::test::TempMachineRoot root;
    // Declared before the hub, which keeps this object's address, and so destroyed after it.
    FakeDispatcher dispatcher;
    Journal journal;
    Ref<Hub> hub;
    // Every object added in a test, released after the hub.
    std::deque<Ref<RecordingObject>> objects;
};

TEST_F(HubTest, TheTransitionTableAcceptsExactlyItsPairs) {
    const LONG states[] = {QVINTEROPSTATE_NONE,    QVINTEROPSTATE_PREINITIALIZED, QVINTEROPSTATE_INITIALIZED,
                           QVINTEROPSTATE_STARTED, QVINTEROPSTATE_STOPPED,        QVINTEROPSTATE_UNINITIALIZED};
    // Row per message 1..11, column per state: the state after a valid pair, -1 for refused.
    const LONG table[11][6] = {
        {1, 1, -1, -1, -1, -1},  {-1, 2, -1, -1, -1, -1}, {-1, -1, 3, -1, -1, -1}, {-1, -1, -1, 4, -1, -1},
        {-1, -1, -1, -1, 5, -1}, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1},
        {-1, 1, 2, 3, -1, -1},   {-1, 1, 2, 3, -1, -1},   {-1, 1, 2, 3, -1, -1},
    };
    for (LONG message = 1; message <= 11; ++message) {
        for (LONG state : states) {
            SCOPED_TRACE(testing::Message() << "message " << message << " in state " << state);
            // A fresh hub for each of the 66 pairs, because an accepted transition changes the
            // state and would spoil the next pair.
            DropHub();
            MakeHub();
            To(state);
            // Message 3 in state 2 reads table[2][2], which is 3: a start is accepted and leads to
            // the started state. Message 1 in state 1 gives 1, so a repeated preinitialize is
            // accepted and changes nothing.
            const LONG expected = table[message - 1][state];
            QVPurgeConduitData data{const_cast<LPWSTR>(u"nobody"), const_cast<LPWSTR>(u"none")};
            // Only message 11 gets purge data. Its names match no object, so just the acceptance
            // of the message is tested.
            const HRESULT hr = hub->TransitionState(message, 0, message == 11 ? &data : nullptr);
            EXPECT_EQ(hr, expected < 0 ? E_UNEXPECTED : S_OK);
            EXPECT_EQ(hub->State(), expected < 0 ? state : expected);
        }
    }
}

TEST_F(HubTest, LifeCycleDrivesObjectsInHashOrderToTheStartedListAndBack) {
    // Added out of order, so that the sorted journal below cannot be the order of insertion.
    Add(u"c");
    Add(u"a");
    Add(u"b");
    To(QVINTEROPSTATE_STARTED);
    // START can return before the objects have started. Without this wait the stop could overtake
    // them and the journal would differ.
    ASSERT_TRUE(WaitUntil([&] { return Started(u"a") && Started(u"b") && Started(u"c"); }));
    To(QVINTEROPSTATE_UNINITIALIZED);
    const std::vector<std::u16string> expected = {
        u"a:Preinitialize", u"b:Preinitialize", u"c:Preinitialize", u"a:Initialize",   u"b:Initialize",
        u"c:Initialize",    u"a:Start",         u"b:Start",         u"c:Start",        u"a:Stop",
        u"b:Stop",          u"c:Stop",          u"a:Uninitialize",  u"b:Uninitialize", u"c:Uninitialize"};
    EXPECT_EQ(journal.Lines(), expected);
    for (auto& object : objects) EXPECT_EQ(References(object->GetUnknown()), 1u);
}

TEST_F(HubTest, EachPassHandlesAFailingObjectAsItsStepRequires) {
    // An object that fails to preinitialize or initialize is let go. After a failed start the hub
    // uninitializes it, and keeps it only if that fails too. A failed stop or uninitialize puts it
    // straight into the critically failed list.
    const struct {
        const char* name;
        Step fail;
        Step second;  // also failing, or Step::Count
        int list;     // where the object ends, -1 for released
    } cases[] = {
        {"preinitialize", Step::Preinitialize, Step::Count, -1},
        {"initialize", Step::Initialize, Step::Count, -1},
        {"start, clean uninitialize", Step::Start, Step::Count, -1},
        {"start, failed uninitialize", Step::Start, Step::Uninitialize, CQVInteropCoClass::kCriticallyFailed},
        {"stop", Step::Stop, Step::Count, CQVInteropCoClass::kCriticallyFailed},
        {"uninitialize", Step::Uninitialize, Step::Count, CQVInteropCoClass::kCriticallyFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DropHub();
        // The hub goes first, so the last round's object is freed here and "x" names a new one.
        objects.clear();
        MakeHub();
        RecordingObject* object = Add(u"x");
        object->Fail(c.fail, E_FAIL);
        if (c.second != Step::Count) object->Fail(c.second, E_FAIL);
        To(QVINTEROPSTATE_UNINITIALIZED);
        // Goes through all the lists, so an object left in a second list would show as well.
        for (int list = 0; list < CQVInteropCoClass::kListCount; ++list)
            EXPECT_EQ(InList(list, u"x"), list == c.list) << qv::ToUtf8(CQVInteropCoClass::ListName(list));
        // One reference is the test's; the second is that of the list the object ended in.
        EXPECT_EQ(References(object->GetUnknown()), c.list < 0 ? 1u : 2u);
    }
}

TEST_F(HubTest, OutgoingMessagesAreRoutedByTheirConduit) {
    RecordingObject* target = Add(u"target");
    To(QVINTEROPSTATE_STARTED);
    ASSERT_TRUE(WaitUntil([&] { return Started(u"target"); }));
    Send(u"local", u"target", u"ViaLocal");
    Send(u"*", u"target", u"ViaStar");
    Send(u"Server", u"DataRepository");
    Ref<IQVInteropMessage> flagged(MakeMessage(u"local", u"target", u"Flagged"));
    // A set flag keeps a message from either route. The target handles two of its three messages,
    // and the dispatcher sees one of the first two addressed to Server.
    flagged->SetFlag1(1);
    hub->SendRequest(flagged.get());
    Ref<IQVInteropMessage> flaggedOut(MakeMessage(u"Server", u"x"));
    flaggedOut->SetFlag1(1);
    hub->SendRequest(flaggedOut.get());
    ASSERT_TRUE(WaitUntil([&] { return target->handled == 2; }));
    EXPECT_EQ(journal.Count(u"target:ViaLocal"), 1u);
    EXPECT_EQ(journal.Count(u"target:ViaStar"), 1u);
    const auto sends = dispatcher.Sends();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].location, u"Server");
    EXPECT_EQ(sends[0].originConduit, u"local");  // stamped on the copy
    Ref<IQVInteropMessage> original(MakeMessage(u"Server", u"y"));
    dispatcher.sendResult = E_FAIL;
    // A failed send is not reported to the caller: SendRequest still returns S_OK.
    EXPECT_EQ(hub->SendRequest(original.get()), S_OK);
    // The origin is written only to the copy that goes out, so the caller's message keeps its
    // empty field even when the send fails.
    EXPECT_EQ(qv::remoting::ReadMessageField(original.get(), QVIM_FIELD_ORIGIN_CONDUIT), u"");
}

TEST_F(HubTest, WaitingMessagesAreRepostedNewestFirstOnceTheirObjectStarted) {
    // The hub from SetUp was made on real time. The clock has to exist first and the hub be made
    // again, so that its timers follow the manual clock.
    qv::clock::ManualClock clock;
    DropHub();
    MakeHub();
    To(QVINTEROPSTATE_STARTED);
    // Nobody is called "late" yet, so all three messages are parked.
    for (const char16_t* name : {u"First", u"Second", u"Third"}) Send(u"local", u"late", name);
    ASSERT_TRUE(WaitUntil([&] { return hub->WaitingCount() == 3; }));
    RecordingObject* late = Add(u"late");
    ASSERT_TRUE(WaitUntil([&] { return Started(u"late"); }));
    ASSERT_TRUE(WaitUntil([&] {
        // Moves the clock on each poll. A single step could come before the repost timer is set
        // and would then be lost.
        clock.Advance(1000);
        return late->handled == 3;
    }));
    const std::vector<std::u16string> expected = {u"late:Preinitialize", u"late:Initialize", u"late:Start",
                                                  u"late:Third",          u"late:Second",     u"late:First"};
    EXPECT_EQ(journal.Lines(), expected);
}

TEST_F(HubTest, AMessageForNobodyIsDroppedAfterTwentyCountedFailures) {
    qv::clock::ManualClock clock;
    DropHub();
    MakeHub();
    To(QVINTEROPSTATE_STARTED);
    Ref<IQVInteropMessage> message(MakeMessage(u"local", u"nobody"));
    hub->QueueIncomingRequest(message.get(), 0);
    DWORD failures = 0;
    ASSERT_TRUE(WaitUntil([&] {
        message->GetFailureCount(&failures);
        // All three conditions are needed: the waiting count is also 0 for a moment while the
        // message is being tried again, when the hub still holds a reference.
        if (hub->WaitingCount() == 0 && failures == kHubMaxDeliveryFailures && References(message.get()) == 1)
            return true;
        clock.Advance(1000);
        return false;
    }));
    // Dropped, not parked again.
    clock.Advance(5000);
    EXPECT_EQ(hub->WaitingCount(), 0u);
    EXPECT_EQ(References(message.get()), 1u);
    // Empty and "NONE" destinations are dropped at once.
    for (const char16_t* name : {u"", u"none{1f78dda3-62ae-4763-8ebd-0cd5b2b4d081}"}) {
        Ref<IQVInteropMessage> dropped(MakeMessage(u"local", name));
        hub->QueueIncomingRequest(dropped.get(), 0);
        ASSERT_TRUE(WaitUntil([&] { return References(dropped.get()) == 1; }));
        EXPECT_EQ(hub->WaitingCount(), 0u);
    }
}

TEST_F(HubTest, MessagesBetweenInitializeAndStartWaitAndArrive) {
    RecordingObject* early = Add(u"early");
    To(QVINTEROPSTATE_INITIALIZED);
    // The hub has handed over its sink by the time it is initialized, so a conduit can deliver
    // before START.
    ASSERT_NE(dispatcher.sink.load(), nullptr);
    Ref<IQVInteropMessage> message(MakeMessage(u"local", u"early", u"BeforeStart"));
    EXPECT_EQ(dispatcher.sink.load()->OnConduitMessage(message.get()), S_OK);
    // Read without waiting, because the message is parked within the call that delivers it.
    EXPECT_EQ(hub->WaitingCount(), 1u);
    To(QVINTEROPSTATE_STARTED);
    // The repost timer runs on real time here: a second, well inside the limit.
    ASSERT_TRUE(WaitUntil([&] { return early->handled == 1; }));
}

TEST_F(HubTest, IqZeroDispatchesOnTheDeliveringThread) {
    DropHub();
    // Written while no hub exists, since the one from SetUp may have read its setting already.
    ASSERT_TRUE(SetIq(0));
    MakeHub();
    RecordingObject* target = Add(u"target");
    To(QVINTEROPSTATE_STARTED);
    ASSERT_TRUE(WaitUntil([&] { return Started(u"target"); }));
    EXPECT_FALSE(hub->PoolDispatch());
    Send(u"local", u"target");
    ASSERT_TRUE(WaitUntil([&] { return target->handled == 1; }));
    DWORD size = 0;
    // Without a buffer the call fails but stores the size it needs. That size is in bytes and
    // includes the terminator, so half of it is the number of characters.
    ASSERT_EQ(hub->GetDiagnostics(nullptr, &size), E_OUTOFMEMORY);
    std::u16string text(size / 2, u'\0');
    ASSERT_EQ(hub->GetDiagnostics(text.data(), &size), S_OK);
    // The worker counters stay at 0 although the message was handled, because no pool worker took
    // part. Only the sent count rises.
    EXPECT_NE(text.find(u"\"pendingMessageCount\":0,\"processedMessageCount\":0,\"sentMessageCount\":1"),
              std::u16string::npos)
        << qv::ToUtf8(text);
}

// A purged object's handler that sends on its own thread ("IQ" = 0) while the
// purge waits for that thread must not find dispatch halted.
TEST_F(HubTest, IqZeroPurgeDoesNotWaitOnAHandlerThatSends) {
    DropHub();
    ASSERT_TRUE(SetIq(0));
    MakeHub();
    hub->SetWaitLimit(5000);
    RecordingObject* receiver = Add(u"receiver");
    RecordingObject* remote = Add(u"remote", u"Server");
    std::atomic<bool> inHandler{false};
    std::atomic<bool> release{false};
    // Holds the delivering thread inside the handler until the test lets it go, and then sends
    // from that same thread.
    remote->onRequest = [&](const std::u16string&) {
        inHandler = true;
        WaitUntil([&] { return release.load(); });
        Send(u"local", u"receiver", u"FromPurged");
    };
    To(QVINTEROPSTATE_STARTED);
    ASSERT_TRUE(WaitUntil([&] { return Started(u"remote") && Started(u"receiver"); }));
    // The conduit of the message decides its route. The object's category "Server" matters only to
    // the purge.
    Send(u"local", u"remote");
    // The purge must begin while the handler is running; started earlier, it would find no worker
    // to wait for.
    ASSERT_TRUE(WaitUntil([&] { return inHandler.load(); }));
    hub->RequestCategoryPurge(u"Server", u"receiver");
    // The purge has taken the object out and waits for its worker.
    ASSERT_TRUE(WaitUntil([&] { return !Started(u"remote"); }));
    release = true;
    // The receiver gets two messages, the handler's own and the notice that the category has
    // stopped. The purged object is down to the test's reference.
    ASSERT_TRUE(WaitUntil([&] { return receiver->handled == 2 && References(remote->GetUnknown()) == 1; }));
    EXPECT_EQ(journal.Count(u"receiver:FromPurged"), 1u);
    EXPECT_EQ(journal.Count(u"receiver:OnObjectCategoryStopped"), 1u);
}

TEST_F(HubTest, DiagnosticsReportSizeAndCounters) {
    RecordingObject* target = Add(u"target");
    To(QVINTEROPSTATE_STARTED);
    ASSERT_TRUE(WaitUntil([&] { return Started(u"target"); }));
    Send(u"local", u"target");
    ASSERT_TRUE(WaitUntil([&] { return target->handled == 1; }));
    DWORD size = 0;
    ASSERT_EQ(hub->GetDiagnostics(nullptr, &size), E_OUTOFMEMORY);
    std::u16string text(size / 2, u'\0');
    // One character too few. The call must fail and put the full size back into the variable.
    DWORD small = size - 2;
    EXPECT_EQ(hub->GetDiagnostics(text.data(), &small), E_OUTOFMEMORY);
    EXPECT_EQ(small, size);
    ASSERT_EQ(hub->GetDiagnostics(text.data(), &size), S_OK);
    // The text fills the buffer exactly, with one terminator at the end and no null character
    // inside.
    EXPECT_EQ(text.size(), std::char_traits<char16_t>::length(text.c_str()) + 1);
    EXPECT_NE(text.find(u"\"processedMessageCount\":1,\"sentMessageCount\":1"), std::u16string::npos)
        << qv::ToUtf8(text);
    std::size_t threads = 0;
    // The search resumes one character after each hit, so each entry is counted once.
    for (std::size_t at = text.find(u"threadId"); at != std::u16string::npos; at = text.find(u"threadId", at + 1))
        ++threads;
    // Each worker slot is listed, whether a worker has taken it or not.
    EXPECT_EQ(threads, 12u);
}

TEST_F(HubTest, WorkerSlotsStopAtTwelve) {
    To(QVINTEROPSTATE_STARTED);  // the two pool workers took slots 0 and 1
    std::atomic<LONG>* processed = nullptr;
    std::atomic<LONG>* pending = nullptr;
    std::atomic<DWORD>* threadId = nullptr;
    // Takes slots 2 to 11, the ten that are left, so the next request finds none.
    for (int slot = 2; slot < kHubWorkerSlots; ++slot)
        EXPECT_EQ(hub->AllocateWorkerSlot(&processed, &pending, &threadId), S_OK);
    EXPECT_EQ(hub->AllocateWorkerSlot(&processed, &pending, &threadId), E_FAIL);
    // The variables still pointed into slot 11. A refused request clears them, so a caller cannot
    // count in a slot that is not its own.
    EXPECT_EQ(processed, nullptr);
    EXPECT_EQ(threadId, nullptr);
}

TEST_F(HubTest, ObjectsAddedUnderAHubMadeNameCanBeRemovedByIt) {
    To(QVINTEROPSTATE_STARTED);
    RecordingObject* object = NewRecordingObject(&journal, u"made");
    objects.emplace_back(object);
    std::u16string name;
    ASSERT_EQ(hub->AddObjectUnderNewName(object->GetUnknown(), u"local", &name), S_OK);
    // The made name goes to the caller and into the object as well, and removal below relies on
    // the two being equal.
    EXPECT_EQ(std::u16string(object->m_objectName.GetString()), name);
    ASSERT_TRUE(WaitUntil([&] { return Started(name); }));
    // Asks for the object with this name to be taken down. The work is done later, hence the wait.
    ASSERT_EQ(hub->AddPendingClassName(object->m_objectName), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return !Started(name) && References(object->GetUnknown()) == 1; }));
    // The journal uses the label given at creation, not the name the hub made.
    EXPECT_EQ(journal.Count(u"made:Stop"), 1u);
    EXPECT_EQ(journal.Count(u"made:Uninitialize"), 1u);
}

TEST_F(HubTest, APendingNameForAnObjectOnItsWayStaysPending) {
    To(QVINTEROPSTATE_STARTED);
    for (int round = 0; round < 20; ++round) {
        RecordingObject* object = Add(u"quick");
        // Sent without waiting for the object to start. If the hub forgot a name it could not yet
        // find, the object would stay and its count would not fall to 1. Twenty rounds make it
        // likely that both orders occur.
        hub->AddPendingClassName(u"quick");
        ASSERT_TRUE(WaitUntil([&] { return References(object->GetUnknown()) == 1; })) << "round " << round;
    }
}

TEST_F(HubTest, ADisplacedObjectIsTakenDownAndReleased) {
    To(QVINTEROPSTATE_STARTED);
    RecordingObject* first = Add(u"twin");
    ASSERT_TRUE(WaitUntil([&] { return Started(u"twin"); }));
    RecordingObject* second = Add(u"twin");
    // The name alone proves nothing, as the first object was started under it too. The count shows
    // that the first has been released.
    ASSERT_TRUE(WaitUntil([&] { return References(first->GetUnknown()) == 1 && Started(u"twin"); }));
    Send(u"local", u"twin");
    ASSERT_TRUE(WaitUntil([&] { return second->handled == 1; }));
    EXPECT_EQ(first->handled, 0);
    // Both objects write under the same label, so a count of 1 also means that the second was not
    // stopped.
    EXPECT_EQ(journal.Count(u"twin:Stop"), 1u);
    EXPECT_EQ(journal.Count(u"twin:Uninitialize"), 1u);
}

TEST_F(HubTest, LongNamesAreCutAsTheHeaderCutsThem) {
    const std::u16string longName(60, u'n');
    RecordingObject* object = Add(longName.c_str());
    To(QVINTEROPSTATE_STARTED);
    // Of the 60 characters the first 49 are kept. The name in the message is cut the same way, so
    // sending to the full name still finds the object.
    ASSERT_TRUE(WaitUntil([&] { return Started(longName.substr(0, 49)); }));
    Send(u"local", longName.c_str());
    ASSERT_TRUE(WaitUntil([&] { return object->handled == 1; }));
}

TEST_F(HubTest, InitializeFailsCleanlyWithoutADispatcher) {
    hub->SetConduitDispatcher(nullptr);
    // Preinitialize works without a dispatcher; the lack of one shows only at the next step.
    To(QVINTEROPSTATE_PREINITIALIZED);
    EXPECT_EQ(hub->TransitionState(kInit, 0, nullptr), E_POINTER);
    // A refused step leaves the state as it was, so the same message can be sent again once the
    // dispatcher is set.
    EXPECT_EQ(hub->State(), QVINTEROPSTATE_PREINITIALIZED);
    hub->SetConduitDispatcher(&dispatcher);
    EXPECT_EQ(hub->TransitionState(kInit, 0, nullptr), S_OK);
}

TEST_F(HubTest, AFailedStartCanBeRetriedAndItsWaitingMessagesDoNotWaitForEver) {
    qv::clock::ManualClock clock;
    DropHub();
    MakeHub();
    To(QVINTEROPSTATE_INITIALIZED);
    // Makes the dispatcher refuse to start, which fails START and leaves the hub initialized.
    dispatcher.startResult = E_FAIL;
    EXPECT_EQ(hub->TransitionState(kStart, 0, nullptr), E_FAIL);
    EXPECT_EQ(hub->State(), QVINTEROPSTATE_INITIALIZED);
    Ref<IQVInteropMessage> message(MakeMessage(u"local", u"someone"));
    hub->QueueIncomingRequest(message.get(), 0);
    // Each poll moves the clock by a second. The message is tried again and finally dropped
    // although START failed, so reposting does not depend on a successful start.
    ASSERT_TRUE(WaitUntil([&] {
        if (hub->WaitingCount() == 0 && References(message.get()) == 1) return true;
        clock.Advance(1000);
        return false;
    }));
    dispatcher.startResult = S_OK;
    EXPECT_EQ(hub->TransitionState(kStart, 0, nullptr), S_OK);
}

TEST_F(HubTest, CategoryPurgeStopsItsObjectsAndTellsTheResponder) {
    // The responder is in another category than the one purged, so it is still there to receive
    // the notice.
    RecordingObject* responder = Add(u"responder");
    RecordingObject* remote = Add(u"remote", u"Server");
    To(QVINTEROPSTATE_STARTED);
    ASSERT_TRUE(WaitUntil([&] { return Started(u"remote") && Started(u"responder"); }));
    ASSERT_EQ(hub->RequestCategoryPurge(u"Server", u"responder"), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return responder->handled == 1 && References(remote->GetUnknown()) == 1; }));
    EXPECT_EQ(journal.Count(u"responder:OnObjectCategoryStopped"), 1u);
    EXPECT_EQ(journal.Count(u"remote:Stop"), 1u);
}

TEST_F(HubTest, ADestroyedConduitPurgesItsObjectsAndListenersHearOfConduits) {
    RecordingObject* listener = Add(u"listener");
    // The category is the full conduit name, since that is what a destroyed conduit purges by.
    RecordingObject* remote = Add(u"remote", u"Server: 1");
    To(QVINTEROPSTATE_STARTED);
    ASSERT_TRUE(WaitUntil([&] { return Started(u"remote") && Started(u"listener"); }));
    IQVConduitDispatcherEvents* sink = dispatcher.sink.load();
    ASSERT_NE(sink, nullptr);
    // Established before anyone listens, so the listener can learn of it only when it is added.
    sink->OnConduitEstablished(u"Server: 1");
    hub->NotifyConnections(u"listener", TRUE);  // hears of the established conduit at once
    hub->NotifyConnections(u"listener", TRUE);  // a second add changes nothing
    sink->OnConduitDestroyed(u"Server: 1");
    // Two messages in all, one for each event. A second registration that repeated the news would
    // make it three.
    ASSERT_TRUE(WaitUntil([&] { return listener->handled == 2 && References(remote->GetUnknown()) == 1; }));
    EXPECT_EQ(journal.Count(u"listener:OnConduitEstablished"), 1u);
    EXPECT_EQ(journal.Count(u"listener:OnConduitDestroyed"), 1u);
}

TEST_F(HubTest, EventFanOutReachesEachListenerInOrder) {
    RecordingObject* one = Add(u"one");
    RecordingObject* two = Add(u"two");
    To(QVINTEROPSTATE_STARTED);
    ASSERT_TRUE(WaitUntil([&] { return Started(u"one") && Started(u"two"); }));
    // Object one asks for sessions and time, object two for power and time, and one then withdraws
    // from time. That leaves one message for the first and two for the second.
    hub->NotifySessions(u"one", TRUE);
    hub->NotifyPowerEvents(u"two", TRUE);
    hub->NotifyTimeChanges(u"one", TRUE);
    hub->NotifyTimeChanges(u"two", TRUE);
    hub->NotifyTimeChanges(u"ONE", FALSE);  // removal ignores case
    hub->OnSessionChange(1, 2);
    hub->OnPowerEvent(3);
    hub->OnTimeChange();
    ASSERT_TRUE(WaitUntil([&] { return one->handled == 1 && two->handled == 2; }));
    EXPECT_EQ(journal.Count(u"one:OnSessionChange"), 1u);
    EXPECT_EQ(journal.Count(u"two:OnPowerEvent"), 1u);
    EXPECT_EQ(journal.Count(u"two:OnTimeChange"), 1u);
}

TEST_F(HubTest, ExitRequestAndABrokenConduitEndTheMainLoop) {
    CQVIDLObject<CQVStandardController>* controller = nullptr;
    ASSERT_EQ(CQVIDLObject<CQVStandardController>::CreateInstance(&controller), S_OK);
    controller->AddRef();
    ASSERT_EQ(hub->AddObject(controller->GetUnknown(), CQVStandardController::kObjectName, u"local"), S_OK);
    To(QVINTEROPSTATE_STARTED);
    ASSERT_TRUE(WaitUntil([&] { return Started(CQVStandardController::kObjectName); }));
    // MessageLoop runs on this thread, and the watchdog needs the id to end it from outside.
    const DWORD mainThread = GetCurrentThreadId();
    const struct {
        const char* name;
        std::function<void()> cause;
    } cases[] = {
        {"exit request", [&] { Send(u"local", CQVStandardController::kObjectName, u"ExitRequest"); }},
        {"broken conduit", [&] { std::thread([&] { dispatcher.sink.load()->OnConduitBroken(u"Server"); }).join(); }},
    };
    // The same hub serves both cases: the end of its loop does not stop it, and the loop can be
    // entered again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> ended{false};
        std::atomic<bool> forced{false};
        // Comes before the loop is entered, so a request to end that arrives early must still be
        // there when the loop starts.
        c.cause();
        // A diagnostic bound: the loop is ended from outside if the hub never does.
        std::thread watchdog([&] {
            if (!WaitUntil([&] { return ended.load(); })) {
                forced = true;
                PostThreadMessageW(mainThread, WM_QUIT, 1, 0);
            }
        });
        EXPECT_EQ(hub->MessageLoop(), S_OK);
        // Set before the join. Otherwise the watchdog would wait out its limit and post a quit of
        // its own.
        ended = true;
        watchdog.join();
        // Tells a loop that the hub ended from one that only the watchdog ended.
        EXPECT_FALSE(forced.load());
    }
    To(QVINTEROPSTATE_UNINITIALIZED);
    controller->Release();
}

// The hub's log lines, through the framework logger. The manual clock keeps
// parked messages parked.
class HubLogTest : public HubTest {
protected:
    void SetUp() override {
        // The values are written before the logger starts, and the logger starts before the hub is
        // made, so the hub's first lines already go through it.
        ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"Destination", 0));
        ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"Level", 0x1F));
        ASSERT_EQ(CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr), S_OK);
        HubTest::SetUp();
    }
    void TearDown() override {
        // The hub goes before the logger it writes to. The last call lets the next test initialize
        // the logger again.
        HubTest::TearDown();
        CQVLog::Shutdown();
        qv::log::testing::RearmInitialize();
    }
    // Started, and the first pass over the objects done (it takes the hub's
    // own entry out of the list START put it in).
    void StartHub() {
        To(QVINTEROPSTATE_STARTED);
        ASSERT_TRUE(WaitUntil([&] { return !InList(CQVInteropCoClass::kPreinitialized, u"interop"); }));
    }
    // The hub's ERROR lines as "<function>: <text>", once the logger has
    // written everything out.
    std::vector<std::u16string> HubErrors() {
        // Shuts the logger down, so a test calls this once, after everything it expects to be
        // logged.
        EXPECT_EQ(CQVLog::Shutdown(), S_OK);
        std::vector<std::u16string> lines;
        for (const auto& record : records.Records()) {
            // Keeps errors from the hub and its list helper only, so lines of other levels or from
            // other code cannot upset an exact comparison.
            const bool hub = record.functionName.starts_with("CQVInteropCoClass") ||
                             record.functionName == "LogQVConnectedObjectListContents";
            if (hub && record.level == QV_LOG_ERROR)
                lines.push_back(qv::ToUtf16(record.functionName) + u": " + record.message);
        }
        return lines;
    }
    // As the hub names a message in its lines.
    static std::u16string Id(const void* message) {
        // Formats the address as the hub does. The pointer is not followed, so it may belong to a
        // message that is already gone.
        CStringW text;
        text.Format(u"%p", message);
        return text.Str();
    }

    // A member, so it exists before SetUp makes the hub, and these tests need not make it a second
    // time.
    qv::clock::ManualClock clock;
    qv::logtest::RecordCollector records;
};

TEST_F(HubLogTest, AMessageNoConduitTakesIsAbandoned) {
    StartHub();
    dispatcher.sendResult = E_FAIL;
    Send(u"Server", u"DataRepository", u"Fetch");
    // The hub sends a copy, and its log line names that copy. The id therefore has to come from
    // the dispatcher's record and not from the message that was sent.
    const auto sends = dispatcher.Sends();
    ASSERT_EQ(sends.size(), 1u);
    const std::vector<std::u16string> expected = {
        u"CQVInteropCoClass::SendRequestEx: Message " + Id(sends[0].message) +
        u" ABANDONED because no conduit is available to service the request or COM connection failed to "
        u"sendDestID=DataRepository Conduit=Server Func=Fetch Params=[]"};
    EXPECT_EQ(HubErrors(), expected);
}

TEST_F(HubLogTest, MessagesForNobodyAreDroppedOrParkedWithTheirCounts) {
    StartHub();
    // The parked case stands last because it alone leaves a message in the waiting pool, where the
    // still clock keeps it.
    const struct {
        const char* name;
        const char16_t* destination;
        DWORD failures;  // before the message is queued
        bool parked;
        const char16_t* text;  // the message's id at "%p"
    } cases[] = {
        {"empty destination", u"", 0, false,
         u"Message %p ABANDONED because the destination is empty!!! DestID= Conduit=local Func=Ping Params=[]"},
        {"failed twenty times", u"nobody", kHubMaxDeliveryFailures, false,
         u"Message %p ABANDONED because no object with the specified destination exists []->[nobody], and we failed "
         u"several times already. Ping"},
        {"parked and counted", u"nobody", 0, true,
         u"FailureCount: 0 [O=0;P=0;I=0;L=0;(increment count)] Message %p added to the waiting pool because no object "
         u"with the specified destination exists DestID=nobody Conduit=local Func=Ping Params=[]"},
    };
    std::vector<std::u16string> expected;
    // Keeps all the messages alive to the end, so no two of them can have the same address and
    // thus the same id.
    std::deque<Ref<IQVInteropMessage>> messages;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IQVInteropMessage* message = MakeMessage(u"local", c.destination);
        messages.emplace_back(message);
        // With the limit reached beforehand, the first failed lookup drops the message and no
        // repost is needed.
        for (DWORD i = 0; i < c.failures; ++i) message->IncrementFailureCount();
        hub->QueueIncomingRequest(message, 0);
        // Each case finishes before the next begins, so the lines are logged in the order of the
        // table.
        ASSERT_TRUE(WaitUntil([&] { return c.parked ? hub->WaitingCount() == 1 : References(message) == 1; }));
        std::u16string text = c.text;
        text.replace(text.find(u"%p"), 2, Id(message));
        expected.push_back(u"CQVInteropCoClass::DispatchMessageW: " + text);
    }
    EXPECT_EQ(HubErrors(), expected);
}

TEST_F(HubLogTest, ObjectsLeftInAListAtUninitializeAreListed) {
    RecordingObject* stuck = Add(u"stuck");
    stuck->Fail(Step::Stop, E_FAIL);
    StartHub();
    // The object must be started, or the stop that is meant to fail would not be asked of it.
    ASSERT_TRUE(WaitUntil([&] { return Started(u"stuck"); }));
    To(QVINTEROPSTATE_UNINITIALIZED);
    const std::u16string object = u"QVIDLObject(object: stuck class: {00000000-0000-0000-0000-000000000000})";
    // The first line comes from the failed stop, where 0x80004005 is E_FAIL. The other two come
    // from uninitialize, which names the list and then the object left in it.
    const std::vector<std::u16string> expected = {
        u"CQVInteropCoClass: HRESULT: 0x80004005. " + object + u" owned by Interop was unable to stop!",
        u"LogQVConnectedObjectListContents: QVIDLObject Erroneously remains in m_criticallyFailedObjects list",
        u"LogQVConnectedObjectListContents: " + object + u" hanging out in list.",
    };
    EXPECT_EQ(HubErrors(), expected);
}

}  // namespace
