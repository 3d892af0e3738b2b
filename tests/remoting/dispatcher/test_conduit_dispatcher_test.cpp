// The conduit dispatcher with fake endpoints and a recording hub sink:
// prefix matching, replay to a new sink, event statuses, a broken transport,
// endpoint removal during a send, and the log lines.
#include "remoting/dispatcher/test_conduit_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "logging/log_test_hooks.h"
#include "logging/qv_log.h"
#include "remoting/message/interop_message.h"
#include "temp_machine_root.h"
#include "win/kernel.h"
#include "win/message.h"
#include "win/qv_status.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

using qv::test::WaitUntil;

// Reports one conduit when connected and loses it when disconnected; Send
// answers as scripted and can be held at a gate.
class FakeEndpoint final : public IQVEndpoint {
public:
    // The name given here is what the endpoint reports to the dispatcher, both when it connects
    // and when it goes away, so tests choose it to control which locations match.
    explicit FakeEndpoint(std::u16string conduit) : conduit_(std::move(conduit)) {}

    HRESULT GetAddress(CStringW& address) override { return address = u"Server", S_OK; }
    // Reports the conduit from inside the call, so it is already listed when AddEndpoint returns
    // and a test can send at once. The dispatcher's answer is kept in establishedResult instead of
    // being returned: a missing sink must not look like an endpoint that failed to start.
    HRESULT InitializeEndpoint(IQVEndpointEvents* events) override {
        ++initializations;
        events_ = events;
        establishedResult = events->OnConduitEstablished(conduit_.c_str(), this);
        return S_OK;
    }
    HRESULT UninitializeEndpoint() override {
        // Counted before the callback, so a test can see that a removal has begun even while it is
        // still blocked further on.
        ++uninitializations;
        // The null check covers an endpoint that was never initialised and so has nobody to tell.
        if (events_ != nullptr) destroyedResult = events_->OnConduitDestroyed(conduit_.c_str(), this);
        return S_OK;
    }
    // Runs on whichever thread sends. The start is counted before the gate and the message is
    // stored after it, so a held send shows as SendsStarted() == 1 with Sent() still empty. A send
    // scripted to fail is stored too, which lets tests tell "tried and failed" from "not tried".
    HRESULT Send(IQVInteropMessage* message) override {
        std::unique_lock guard(lock_);
        ++sendsStarted_;
        changed_.notify_all();
        // Waiting gives up lock_, otherwise SendsStarted() and OpenGate() would block and the gate
        // could not be opened. With the gate open the predicate holds at once and the send passes
        // straight through.
        changed_.wait(guard, [&] { return !gateClosed_; });
        // Stored without a reference of its own. The pointer serves for identity comparison, so
        // the test must keep the message alive until it has compared it.
        sent_.push_back(message);
        return sendResult;
    }
    HRESULT SetAddress(LPCWSTR) override { return S_OK; }
    HRESULT SetClientName(LPCWSTR) override { return S_OK; }
    HRESULT SetSessionId(LPCWSTR) override { return S_OK; }
    HRESULT BeginSession(LPCWSTR) override { return S_OK; }
    HRESULT CreateSessionId() override { return S_OK; }
    HRESULT ClearSession() override { return S_OK; }
    HRESULT OnChunk(VARIANT*) override { return S_OK; }
    HRESULT Connect() override { return S_OK; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT Poll(IQVInteropMessage**) override { return E_NOTIMPL; }
    HRESULT Listen(LONG, DWORD, DWORD, const DWORD*) override { return E_NOTIMPL; }
    HRESULT HandleMessage(IQVInteropMessage*) override { return S_OK; }

    // Returns a copy taken under the lock, so the caller can walk it while another thread is still
    // sending.
    std::vector<IQVInteropMessage*> Sent() {
        std::lock_guard guard(lock_);
        return sent_;
    }
    int SendsStarted() {
        std::lock_guard guard(lock_);
        return sendsStarted_;
    }
    void CloseGate() {
        std::lock_guard guard(lock_);
        gateClosed_ = true;
    }
    void OpenGate() {
        {
            std::lock_guard guard(lock_);
            gateClosed_ = false;
        }
        // Notified after the lock is released, so the woken sender does not run straight into a
        // mutex that is still held.
        changed_.notify_all();
    }
    const std::u16string& Conduit() const { return conduit_; }

    // Atomic because Send reads it on the sending thread, outside the control of the test that
    // sets it. Changing it affects later sends and any send still held at the gate.
    std::atomic<HRESULT> sendResult{S_OK};
    std::atomic<int> initializations{0};
    std::atomic<int> uninitializations{0};
    // Plain fields, unlike the counters: a test reads them after AddEndpoint or RemoveEndpoint has
    // returned on its own thread.
    HRESULT establishedResult = S_OK;
    HRESULT destroyedResult = S_OK;

private:
    std::u16string conduit_;
    // Borrowed from the dispatcher and null until InitializeEndpoint.
    IQVEndpointEvents* events_ = nullptr;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<IQVInteropMessage*> sent_;
    int sendsStarted_ = 0;
    bool gateClosed_ = false;
};

// The hub's side: every event as one line, in order.
class RecordingSink final : public IQVConduitDispatcherEvents {
public:
    // Offers no interface at all, and the two reference counts below are constants: the sink is a
    // fixture member or a local variable, so counting references must not end its life.
    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnConduitMessage(IQVInteropMessage* message) override {
        // Compares the pointer with the one given to Expect, so "message M" proves that the very
        // same object came through, not a copy. Any other message is recorded as "message ?".
        return Add(u"message " + std::u16string(message == message_ ? u"M" : u"?"));
    }
    HRESULT OnConduitEstablished(LPCWSTR conduit) override { return Add(u"established " + std::u16string(conduit)); }
    HRESULT OnConduitDestroyed(LPCWSTR conduit) override { return Add(u"destroyed " + std::u16string(conduit)); }
    // The line is recorded whatever the answer is. The answer decides who acts: with S_OK the sink
    // has taken the report, with a failure the dispatcher itself ends the loop of the thread that
    // initialised it.
    HRESULT OnConduitBroken(LPCWSTR conduit) override {
        Add(u"broken " + std::u16string(conduit));
        return brokenResult;
    }

    std::vector<std::u16string> Events() {
        std::lock_guard guard(lock_);
        return events_;
    }
    void Clear() {
        std::lock_guard guard(lock_);
        events_.clear();
    }
    // Sets the message without the lock, so call it before the event is raised. The pointer is
    // borrowed.
    void Expect(IQVInteropMessage* message) { message_ = message; }

    HRESULT brokenResult = S_OK;

private:
    // Events can come from a sending thread, hence the lock. The fixed S_OK lets the handlers
    // return this call directly.
    HRESULT Add(std::u16string line) {
        std::lock_guard guard(lock_);
        events_.push_back(std::move(line));
        return S_OK;
    }
    std::mutex lock_;
    std::vector<std::u16string> events_;
    IQVInteropMessage* message_ = nullptr;
};

// Gives back the one reference that Create handed over. The message is reference counted, so the
// default deleter of unique_ptr would be wrong here.
struct MessageRelease {
    void operator()(IQVInteropMessage* message) const { message->Release(); }
};
using MessagePtr = std::unique_ptr<IQVInteropMessage, MessageRelease>;

MessagePtr MakeMessage(LPCWSTR conduit) {
    const char16_t payload[] = u"{}";
    // The size is in bytes and includes the terminator: three char16_t units make 6.
    MessagePtr message(CQVInteropMessage::Create(sizeof(payload), payload));
    message->SetConduit(conduit);
    return message;
}

// Whether the calling thread's queue holds a WM_QUIT (taken out if so).
bool TakeQuit() {
    MSG msg{};
    // Does not block: an empty queue ends the loop with false. Other messages found before the
    // WM_QUIT are removed and dropped, and the queues of other threads are not looked at.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) return true;
    return false;
}

// The cast is needed because the literal does not fit a signed 32-bit value. Its top bit makes the
// result negative, which is what marks an HRESULT as a failure.
constexpr HRESULT kSendFailed = static_cast<HRESULT>(0x8004020F);

// The test thread calls Initialize and is therefore the owner whose loop a broken transport may
// end. Members are destroyed in reverse order, the endpoints before the dispatcher, so TearDown
// has to take them out of the dispatcher first.
class ConduitDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(dispatcher_.Initialize(), S_OK);
        // Drops a WM_QUIT left in this thread's queue by something earlier, which would otherwise
        // fail the check in TearDown.
        TakeQuit();
    }
    void TearDown() override {
        // Also runs for endpoints a test has already removed; a second removal answers S_OK and
        // does nothing.
        for (auto& endpoint : endpoints_) dispatcher_.RemoveEndpoint(endpoint.get());
        dispatcher_.UninitializeDispatcher();
        dispatcher_.Uninitialize();
        // A test that expects a WM_QUIT has to take it out itself; one still here was posted
        // unexpectedly.
        EXPECT_FALSE(TakeQuit());
    }
    // The endpoints are held by pointer, so the references returned here and the addresses the
    // dispatcher keeps stay valid when the vector grows. The order of calls is the order of the
    // conduit list.
    FakeEndpoint& Connect(const std::u16string& conduit) {
        endpoints_.push_back(std::make_unique<FakeEndpoint>(conduit));
        dispatcher_.AddEndpoint(endpoints_.back().get());
        return *endpoints_.back();
    }
    // How many times each endpoint sent `message`, in the order of endpoints_.
    std::vector<int> SendCounts(IQVInteropMessage* message) {
        std::vector<int> counts;
        for (auto& endpoint : endpoints_) {
            int n = 0;
            // The comparison counts as 1 or 0, so an endpoint that got the same message twice
            // gives 2.
            for (auto* sent : endpoint->Sent()) n += sent == message;
            counts.push_back(n);
        }
        return counts;
    }

    CQVTestConduitDispatcher dispatcher_;
    RecordingSink sink_;
    std::vector<std::unique_ptr<FakeEndpoint>> endpoints_;
};

// The location must be a prefix of the conduit name, not the reverse. "Oth" reaches "Other", while
// "Others" is longer than the name and reaches nothing. "server" fails on case, and the empty
// location is a prefix of every name. Where nothing matches the status is E_FAIL.
TEST_F(ConduitDispatcherTest, ALocationReachesEveryConduitThatBeginsWithItExactly) {
    Connect(u"Server: {A}");
    Connect(u"Server: {B}");
    Connect(u"Other");
    const struct {
        const char16_t* location;
        HRESULT status;
        std::vector<int> sends;  // per endpoint, in the order above
    } cases[] = {
        {u"Server", S_OK, {1, 1, 0}},
        {u"Server: {B}", S_OK, {0, 1, 0}},
        {u"", S_OK, {1, 1, 1}},
        {u"Oth", S_OK, {0, 0, 1}},
        {u"server", E_FAIL, {0, 0, 0}},
        {u"Server: {A}x", E_FAIL, {0, 0, 0}},
        {u"Serves", E_FAIL, {0, 0, 0}},
        {u"Others", E_FAIL, {0, 0, 0}},
    };
    std::vector<MessagePtr> messages;  // kept, so that no address is reused
    for (const auto& c : cases) {
        SCOPED_TRACE(qv::ToUtf8(c.location));
        messages.push_back(MakeMessage(c.location));
        EXPECT_EQ(dispatcher_.SendMessageW(messages.back().get(), c.location), c.status);
        EXPECT_EQ(SendCounts(messages.back().get()), c.sends);
    }
}

TEST_F(ConduitDispatcherTest, TwoConduitsOfOneLocationAreSentToInListOrder) {
    // Names run against the order of connecting, so a list sorted by name would send to "Server:
    // {1}" first and fail the test.
    FakeEndpoint& second = Connect(u"Server: {2}");
    FakeEndpoint& first = Connect(u"Server: {1}");
    second.CloseGate();
    MessagePtr message = MakeMessage(u"Server");
    std::thread sender([&] { EXPECT_EQ(dispatcher_.SendMessageW(message.get(), u"Server"), S_OK); });
    // Without this wait the next check could pass merely because the sender had not started yet.
    ASSERT_TRUE(WaitUntil([&] { return second.SendsStarted() == 1; }));
    EXPECT_EQ(first.SendsStarted(), 0);  // the first listed goes first
    second.OpenGate();
    sender.join();
    EXPECT_EQ(first.Sent().size(), 1u);
}

// An endpoint that connects before there is a sink gets a "no sink" status, but its conduit is
// listed all the same. Setting the sink then replays the listed conduits in list order, ahead of
// anything that connects later.
TEST_F(ConduitDispatcherTest, ANewSinkLearnsTheConduitsAlreadyEstablished) {
    FakeEndpoint& early = Connect(u"Server: {A}");
    Connect(u"Other");
    EXPECT_EQ(early.establishedResult, QV_E_DISPATCHER_NO_SINK_FOR_ESTABLISHED);
    ASSERT_EQ(dispatcher_.InitializeDispatcher(&sink_), S_OK);
    FakeEndpoint& late = Connect(u"Later");
    EXPECT_EQ(late.establishedResult, S_OK);
    EXPECT_EQ(sink_.Events(), (std::vector<std::u16string>{u"established Server: {A}", u"established Other",
                                                           u"established Later"}));
    // A conduit reported without a sink is still used.
    MessagePtr message = MakeMessage(u"Server");
    EXPECT_EQ(dispatcher_.SendMessageW(message.get(), u"Server"), S_OK);
    EXPECT_EQ(early.Sent().size(), 1u);
}

// The rows share one dispatcher and build on each other. "X: 1" is listed although no sink hears
// of it, so the next row finds it and answers "no sink", not "not found". "X: 2" is gone after its
// first removal, so the repeat answers "not found" and the sink hears nothing. For an unknown
// conduit "not found" wins over "no sink".
TEST_F(ConduitDispatcherTest, EventsAnswerWithTheirStatusWithAndWithoutSink) {
    FakeEndpoint& endpoint = Connect(u"Server: {A}");
    MessagePtr message = MakeMessage(u"local");
    sink_.Expect(message.get());
    enum class Call { Message, Established, Destroyed };
    const struct {
        const char* name;
        bool withSink;
        Call call;
        const char16_t* conduit;
        HRESULT status;
        std::vector<std::u16string> sinkEvents;
    } cases[] = {
        {"message, no sink", false, Call::Message, nullptr, QV_E_DISPATCHER_NO_SINK_FOR_MESSAGE, {}},
        {"message", true, Call::Message, nullptr, S_OK, {u"message M"}},
        {"established, no sink", false, Call::Established, u"X: 1", QV_E_DISPATCHER_NO_SINK_FOR_ESTABLISHED, {}},
        {"destroyed, no sink", false, Call::Destroyed, u"X: 1", QV_E_DISPATCHER_NO_SINK_FOR_DESTROYED, {}},
        {"established", true, Call::Established, u"X: 2", S_OK, {u"established X: 2"}},
        {"destroyed", true, Call::Destroyed, u"X: 2", S_OK, {u"destroyed X: 2"}},
        {"destroyed again", true, Call::Destroyed, u"X: 2", QV_E_DISPATCHER_CONDUIT_NOT_FOUND, {}},
        {"destroyed unknown, no sink", false, Call::Destroyed, u"Y", QV_E_DISPATCHER_CONDUIT_NOT_FOUND, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null sink detaches the previous one.
        dispatcher_.InitializeDispatcher(c.withSink ? &sink_ : nullptr);
        // Has to follow InitializeDispatcher, which replays "established Server: {A}" to the sink
        // and would spoil the comparison below.
        sink_.Clear();
        // No row expects this value, so a call that was not made cannot pass for a right answer.
        HRESULT status = E_UNEXPECTED;
        switch (c.call) {
        case Call::Message: status = dispatcher_.OnMessage(message.get()); break;
        case Call::Established: status = dispatcher_.OnConduitEstablished(c.conduit, &endpoint); break;
        case Call::Destroyed: status = dispatcher_.OnConduitDestroyed(c.conduit, &endpoint); break;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(sink_.Events(), c.sinkEvents);
    }
}

TEST_F(ConduitDispatcherTest, DestroyingAConduitRemovesEveryEntryThatBeginsWithItsName) {
    Connect(u"Server: {A}");
    Connect(u"Server: {A}2");
    Connect(u"Server: {B}");
    // The null endpoint shows that entries are matched by name alone. "Server: {A}" also begins
    // "Server: {A}2", so both go and just "Server: {B}" is left for the send below.
    ASSERT_EQ(dispatcher_.OnConduitDestroyed(u"Server: {A}", nullptr), QV_E_DISPATCHER_NO_SINK_FOR_DESTROYED);
    MessagePtr message = MakeMessage(u"Server");
    EXPECT_EQ(dispatcher_.SendMessageW(message.get(), u"Server"), S_OK);
    EXPECT_EQ(SendCounts(message.get()), (std::vector<int>{0, 0, 1}));
}

TEST_F(ConduitDispatcherTest, AfterAFailedSendNothingMoreIsSentAndTheSinkHearsOnce) {
    FakeEndpoint& first = Connect(u"Server: {A}");
    FakeEndpoint& second = Connect(u"Server: {B}");
    ASSERT_EQ(dispatcher_.InitializeDispatcher(&sink_), S_OK);
    // Drops the two "established" lines replayed to the new sink, so that the final check sees the
    // break alone.
    sink_.Clear();
    first.sendResult = kSendFailed;

    MessagePtr message = MakeMessage(u"Server");
    // The failure stops the walk through the list: "Server: {B}" matches as well but gets nothing.
    EXPECT_EQ(dispatcher_.SendMessageW(message.get(), u"Server"), kSendFailed);
    EXPECT_TRUE(dispatcher_.IsInvalid());
    EXPECT_EQ(first.Sent().size(), 1u);
    EXPECT_EQ(second.Sent().size(), 0u);

    MessagePtr next = MakeMessage(u"Server");
    // S_OK here means that a conduit matched, not that the message went out. Callers that need to
    // know must ask IsInvalid().
    EXPECT_EQ(dispatcher_.SendMessageW(next.get(), u"Server"), S_OK);
    EXPECT_EQ(dispatcher_.BroadcastMessage(next.get()), S_OK);
    EXPECT_EQ(first.Sent().size(), 1u);
    EXPECT_EQ(second.Sent().size(), 0u);
    // Still E_FAIL where no conduit matches at all.
    EXPECT_EQ(dispatcher_.SendMessageW(next.get(), u"Nowhere"), E_FAIL);

    EXPECT_EQ(sink_.Events(), (std::vector<std::u16string>{u"broken Server: {A}"}));
    // The hub decides how the program ends; the sending thread's loop goes on.
    EXPECT_FALSE(TakeQuit());
}

// The owner is the thread that called Initialize. A missing sink and a sink that refuses the
// report lead to the same result: WM_QUIT goes to the owner's queue, whichever thread was sending.
TEST_F(ConduitDispatcherTest, WithoutAWillingSinkABrokenTransportEndsTheOwnersLoopNotTheSenders) {
    const struct {
        const char* name;
        bool withSink;
        bool sendFromOtherThread;
    } cases[] = {
        {"no sink, owner sends", false, false},
        {"no sink, worker sends", false, true},
        {"sink refuses, owner sends", true, false},
        {"sink refuses, worker sends", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dispatcher for each case, because one that has become invalid sends nothing more
        // and would not report a second break.
        CQVTestConduitDispatcher dispatcher;
        ASSERT_EQ(dispatcher.Initialize(), S_OK);  // this thread owns the loop
        RecordingSink sink;
        sink.brokenResult = E_FAIL;
        FakeEndpoint endpoint(u"Server: {A}");
        endpoint.sendResult = kSendFailed;
        dispatcher.AddEndpoint(&endpoint);
        if (c.withSink) dispatcher.InitializeDispatcher(&sink);
        MessagePtr message = MakeMessage(u"Server");
        const auto send = [&] { EXPECT_EQ(dispatcher.SendMessageW(message.get(), u"Server"), kSendFailed); };
        if (c.sendFromOtherThread) {
            std::thread worker([&] {
                send();
                // Must run on the worker, since TakeQuit sees the queue of the calling thread.
                EXPECT_FALSE(TakeQuit());
            });
            worker.join();
        } else {
            send();
        }
        // Checks the owner's queue after the worker has been joined, and empties it so that the
        // next case and TearDown start without a WM_QUIT.
        EXPECT_TRUE(TakeQuit());
        // The endpoint is a local declared after the dispatcher and so is destroyed first; it has
        // to be removed before that.
        dispatcher.RemoveEndpoint(&endpoint);
        dispatcher.Uninitialize();
    }
}

TEST_F(ConduitDispatcherTest, BroadcastSendsThroughEachConduitByItsOwnName) {
    MessagePtr message = MakeMessage(u"*");
    // Unlike a send to a location nobody serves, a broadcast with no conduits succeeds.
    EXPECT_EQ(dispatcher_.BroadcastMessage(message.get()), S_OK);  // no conduit at all
    Connect(u"Server");
    Connect(u"Server: {A}");
    Connect(u"Other");
    // Each conduit name is used in turn as the location: "Server" reaches the first two endpoints,
    // "Server: {A}" the second again, and "Other" the third. The "*" in the message plays no part
    // in the matching.
    EXPECT_EQ(dispatcher_.BroadcastMessage(message.get()), S_OK);
    // "Server" is also the beginning of "Server: {A}".
    EXPECT_EQ(SendCounts(message.get()), (std::vector<int>{1, 2, 1}));
}

TEST_F(ConduitDispatcherTest, EndpointsAreAddedOnceAndRemovedWithTheirConduits) {
    ASSERT_EQ(dispatcher_.InitializeDispatcher(&sink_), S_OK);
    FakeEndpoint& endpoint = Connect(u"Server: {A}");
    // Adding the same endpoint again succeeds without initialising it a second time, so its
    // conduit is not listed twice.
    EXPECT_EQ(dispatcher_.AddEndpoint(&endpoint), S_OK);
    EXPECT_EQ(endpoint.initializations.load(), 1);
    EXPECT_EQ(dispatcher_.RemoveEndpoint(&endpoint), S_OK);
    EXPECT_EQ(dispatcher_.RemoveEndpoint(&endpoint), S_OK);
    EXPECT_EQ(endpoint.uninitializations.load(), 1);
    // The endpoint reports its loss from within RemoveEndpoint, and the dispatcher can still find
    // the conduit and the sink at that moment.
    EXPECT_EQ(endpoint.destroyedResult, S_OK);
    EXPECT_EQ(sink_.Events(),
              (std::vector<std::u16string>{u"established Server: {A}", u"destroyed Server: {A}"}));
    MessagePtr message = MakeMessage(u"Server");
    EXPECT_EQ(dispatcher_.SendMessageW(message.get(), u"Server"), E_FAIL);
}

// RemoveEndpoint may not return while a send is still inside the endpoint, because the caller is
// free to destroy the endpoint afterwards. The gate holds the send to make that overlap certain.
TEST_F(ConduitDispatcherTest, RemovingAnEndpointWaitsForTheSendUnderWay) {
    FakeEndpoint& endpoint = Connect(u"Server: {A}");
    endpoint.CloseGate();
    MessagePtr message = MakeMessage(u"Server");
    std::thread sender([&] { EXPECT_EQ(dispatcher_.SendMessageW(message.get(), u"Server"), S_OK); });
    ASSERT_TRUE(WaitUntil([&] { return endpoint.SendsStarted() == 1; }));
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        dispatcher_.RemoveEndpoint(&endpoint);
        removed = true;
    });
    // Shows that the remover has reached the endpoint; otherwise the next check could pass because
    // the removal had not begun. It also shows that the endpoint is told to shut down before the
    // held send has finished.
    ASSERT_TRUE(WaitUntil([&] { return endpoint.uninitializations.load() == 1; }));
    EXPECT_FALSE(removed.load());
    endpoint.OpenGate();
    sender.join();
    remover.join();
    EXPECT_TRUE(removed.load());
}

// Sends go through before StartDispatcher and after StopDispatcher alike, so stopping the
// dispatcher does not hold messages back.
TEST_F(ConduitDispatcherTest, TheStartedFlagRecordsTheStateAndDoesNotGateSends) {
    Connect(u"Server: {A}");
    EXPECT_FALSE(dispatcher_.IsStarted());
    MessagePtr message = MakeMessage(u"Server");
    EXPECT_EQ(dispatcher_.SendMessageW(message.get(), u"Server"), S_OK);
    EXPECT_EQ(dispatcher_.StartDispatcher(), S_OK);
    EXPECT_TRUE(dispatcher_.IsStarted());
    EXPECT_EQ(dispatcher_.StopDispatcher(), S_OK);
    EXPECT_FALSE(dispatcher_.IsStarted());
    EXPECT_EQ(dispatcher_.SendMessageW(message.get(), u"Server"), S_OK);
}

// The log lines, through the framework logger.
class ConduitDispatcherLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"Destination", 0));
        ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"Level", 0x1F));
        ASSERT_EQ(CQVLog::Initialize(0, 0, 0, 1, 0xF, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, nullptr, TRUE, nullptr), S_OK);
    }
    void TearDown() override {
        // Runs a second time after a test that shut the logger down itself; it is needed for one
        // that ended early.
        CQVLog::Shutdown();
        qv::log::testing::RearmInitialize();
    }
    // As the message names itself in "Message %p created.".
    static std::u16string Id(const void* object) {
        CStringW text;
        text.Format(u"%p", object);
        return text.Str();
    }

    qv::test::TempMachineRoot root_;
    qv::logtest::RecordCollector records_;
};

// The steps run in the order of the expected table. Setting the sink, Initialize and Uninitialize
// add no line there, and neither does the failed send itself.
TEST_F(ConduitDispatcherLogTest, EveryStepLogsItsLine) {
    CQVTestConduitDispatcher dispatcher;
    ASSERT_EQ(dispatcher.Initialize(), S_OK);
    RecordingSink sink;
    FakeEndpoint endpoint(u"Server: {A}");
    MessagePtr message = MakeMessage(u"Server");
    const std::u16string m = Id(message.get());

    dispatcher.AddEndpoint(&endpoint);
    dispatcher.InitializeDispatcher(&sink);
    dispatcher.SendMessageW(message.get(), u"Nowhere");
    dispatcher.BroadcastMessage(message.get());
    dispatcher.OnMessage(message.get());
    // Set after the broadcast, which must succeed. The first send below then fails and makes the
    // dispatcher invalid, and the second takes the path that logs the invalid conduit.
    endpoint.sendResult = kSendFailed;
    dispatcher.SendMessageW(message.get(), u"Server");
    dispatcher.SendMessageW(message.get(), u"Server");
    dispatcher.RemoveEndpoint(&endpoint);
    dispatcher.Uninitialize();
    ASSERT_EQ(CQVLog::Shutdown(), S_OK);

    // The conduit in these texts is the one set on the message, "Server", even though the
    // endpoint's is "Server: {A}". The line about sending to an endpoint appears for the refused
    // message as well, just before the one that says the conduit is invalid.
    const struct {
        DWORD level;
        DWORD categories;
        std::u16string text;
    } expected[] = {
        {16, 0x2004C0, u"Endpoint added: " + Id(&endpoint) + u"."},
        {16, 0x2004C0, u"A conduit was established."},
        {2, 0x200740, u"Message " + m + u" NOT QUEUED because no conduit is available to service the request."},
        {16, 0x2004C0, u"Broadcasting Message " + m + u"."},
        {16, 0x2004C0, u"Sending Message " + m + u"."},
        {16, 0x2004C0, u"Dispatcher sending message " + m + u" to endpoint (conduit Server)."},
        {16, 0x2004C0, u"Received a message from an endpoint conduit."},
        {16, 0x2004C0, u"Sending Message " + m + u"."},
        {16, 0x2004C0, u"Dispatcher sending message " + m + u" to endpoint (conduit Server)."},
        {16, 0x2004C0, u"Sending Message " + m + u"."},
        {16, 0x2004C0, u"Dispatcher sending message " + m + u" to endpoint (conduit Server)."},
        {2, 0x200740, u"Conduit is invalid because of a previous COM error - message " + m + u" (conduit Server)."},
        {16, 0x2004C0, u"Endpoint removed: " + Id(&endpoint) + u"."},
        {16, 0x2004C0, u"A conduit was destroyed."},
    };
    std::vector<qv::logtest::SeenRecord> records;  // the dispatcher's only, not the message's
    for (auto& record : records_.Records())
        if (record.functionName.starts_with("CQVTestConduitDispatcher::")) records.push_back(std::move(record));
    // Has to stop the test on a mismatch: the loop runs over records but also indexes expected,
    // and extra records would read past its end.
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].level, expected[i].level);
        EXPECT_EQ(records[i].categories, expected[i].categories);
        EXPECT_EQ(records[i].message, expected[i].text);
    }
    EXPECT_FALSE(TakeQuit());  // the sink took the report
}

}  // namespace
