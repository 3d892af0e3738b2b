/*
 * Exercises a COM client endpoint against a scripted service object living in the same process, so
 * that each test controls both ends of the connection. Messages sent by the endpoint end up in the
 * ScriptedConsumer's received list; images travel back either as fired events, which reach an
 * event sink, or through a queue that Poll and Listen drain. The Endpoint fixture provides the
 * registered service and COM, and Listening adds an endpoint that is already connected. Tests that
 * block a call or a clock run it on a second thread and wait for an observable state before going
 * on. A test that obtains the served object holds a reference to it and has to release it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "recording_events.h"
#include "remoting/endpoint/auto_stop_listen.h"
#include "remoting/endpoint/com_client_endpoint.h"
#include "scripted_consumer.h"
#include "temp_machine_root.h"
#include "win/clock.h"
#include "win/com.h"
#include "win/com_remote.h"
#include "win/qv_status.h"

// FIXME: the endpoint's log lines are asserted here once the remoting log
// seam writes through the framework logger (it is a no-op on main until then).

namespace {

using namespace endpointtest;
using qv::test::WaitUntil;

// Counts what Listen hands over; keeps one reference per message to check
// that Listen released its own.
class CountingEndpoint : public CQVCOMClientEndpoint {
public:
    // Gives back the references HandleMessage took; until then every pointer in the vector stays
    // valid.
    ~CountingEndpoint() override {
        for (IQVInteropMessage* message : handled) message->Release();
    }
    HRESULT HandleMessage(IQVInteropMessage* message) override {
        EXPECT_NE(message, nullptr);
        // The reference must be taken before the handler returns, because Listen releases its own
        // afterwards and the stored pointer would otherwise dangle.
        message->AddRef();
        handled.push_back(message);
        // Raised after the push, and atomic so that another thread can watch for the first
        // message; the vector itself has no lock and is read only once Listen has returned.
        ++count;
        return S_OK;
    }
    std::vector<IQVInteropMessage*> handled;
    std::atomic<int> count{0};
};

class Endpoint : public ::testing::Test {
protected:
    // S_OK is demanded, not just success: a thread still initialized from an earlier test would
    // get S_FALSE and fail here.
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }

    // The object serving the endpoint's connection, with a reference.
    ScriptedConsumer* Served() {
        // Asks the factory repeatedly until it has made an object. If none appears, the
        // expectation fails and null is returned, so callers assert on the result before using it.
        ScriptedConsumer* served = nullptr;
        EXPECT_TRUE(WaitUntil([&] { return (served = service.factory.Last()) != nullptr; }));
        return served;
    }

    // Declared before the service on purpose: members are built in order, so the service's
    // registry keys go into this temporary root, and they are destroyed in reverse, so the class
    // is revoked while the root still exists.
    qv::test::TempMachineRoot root;
    ScriptedService service;
};

TEST_F(Endpoint, SessionStartsWithoutIdentifierAndAnAddressOnlyWhenNoneWasSet) {
    CQVCOMClientEndpoint unnamed;
    ASSERT_EQ(unnamed.CreateSessionId(), S_OK);
    CStringW address;
    unnamed.GetAddress(address);
    // The generated address is a GUID in braces: 32 hex digits, 4 hyphens and 2 braces make 38
    // characters.
    EXPECT_EQ(address.GetLength(), 38);
    EXPECT_EQ(address[0], u'{');
    EXPECT_EQ(unnamed.GetSessionId(), QV_ENDPOINT_NO_SESSION_ID);
    unnamed.CreateSessionId();  // a second time keeps the address
    CStringW again;
    unnamed.GetAddress(again);
    EXPECT_EQ(again, address);

    CQVCOMClientEndpoint server;
    server.SetAddress(u"Server");
    ASSERT_EQ(server.BeginSession(u"Tray"), S_OK);
    server.GetAddress(address);
    EXPECT_EQ(address, u"Server");
    EXPECT_EQ(server.GetClientName(), u"Tray");
    // The conduit name joins address and session identifier with a colon and a space; before a
    // connection the placeholder takes the identifier's place.
    EXPECT_EQ(server.GetConduitName(), u"Server: [NO SESSION ID]");
}

TEST_F(Endpoint, InteropFaceOnlySends) {
    CQVCOMClientEndpoint endpoint;
    IQVInterop* interop = &endpoint;
    // Starts out non-null so that the check below proves the failed query cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(interop->QueryInterface(IID_IQVInterop, &object), E_FAIL);
    EXPECT_EQ(object, nullptr);
    // A count of 0 from both calls shows that references do not govern the endpoint's lifetime;
    // here it belongs to the stack frame.
    EXPECT_EQ(interop->AddRef(), 0u);
    EXPECT_EQ(interop->Release(), 0u);
    EXPECT_EQ(interop->AddObject(nullptr, u"x", u"local"), E_NOTIMPL);
    EXPECT_EQ(interop->RequestShutdown(), E_NOTIMPL);
    EXPECT_EQ(endpoint.HandleMessage(nullptr), E_NOTIMPL);
}

TEST_F(Endpoint, EventConnectionEstablishesTheConduitSendsAndDeliversStampedImages) {
    RecordingEvents events;
    CQVCOMClientEndpoint endpoint;
    endpoint.SetAddress(u"Server");
    endpoint.BeginSession(u"Tray");
    ASSERT_EQ(endpoint.InitializeEndpoint(&events), S_OK);
    // Read only after initialization, because connecting assigns the session identifier that forms
    // part of the name. The later events are compared with this copy.
    const CStringW conduit = endpoint.GetConduitName();
    EXPECT_NE(endpoint.GetSessionId(), QV_ENDPOINT_NO_SESSION_ID);
    ASSERT_EQ(events.Entries().size(), 1u);
    EXPECT_EQ(events.Entries()[0].kind, "established");
    EXPECT_EQ(events.Entries()[0].text, conduit.Str());

    // The length is given explicitly since the payload contains zero bytes and could not be
    // measured as a C string.
    CQVInteropMessage* message = CQVInteropMessage::Create(4, "\x7B\x00\x7D\x00");
    message->SetFunctionName(u"DataSubscribe");
    EXPECT_EQ(endpoint.SendRequest(message), S_OK);
    EXPECT_EQ(endpoint.SendRequestEx(message, 9), S_OK);
    ScriptedConsumer* served = Served();
    ASSERT_NE(served, nullptr);
    const auto received = served->Received();
    ASSERT_EQ(received.size(), 2u);
    // The service receives the message's internal buffer unchanged, over its full GetSize().
    EXPECT_EQ(received[0], std::vector<BYTE>(message->GetInternalMessage(),
                                             message->GetInternalMessage() + message->GetSize()));
    message->Release();

    ASSERT_TRUE(served->Advised());
    EXPECT_EQ(served->Fire(BytesVariant(Image(1400))), S_OK);
    // Delivery may happen on another thread, so the count is awaited before the entry at index 1
    // is read.
    ASSERT_TRUE(WaitUntil([&] { return events.Count("message") == 1; }));
    // Image() fills in only the size and the function name, so an origin conduit found here was
    // stamped by the endpoint on the way to the sink.
    EXPECT_EQ(events.Entries()[1].text, conduit.Str());
    EXPECT_EQ(events.Entries()[1].size, 1400u);

    // A repeated initialization is refused without touching the live session, which the unchanged
    // conduit name confirms.
    EXPECT_EQ(endpoint.InitializeEndpoint(&events), QV_E_ENDPOINT_ALREADY_CONNECTED);
    EXPECT_EQ(endpoint.GetConduitName(), conduit);

    EXPECT_EQ(endpoint.UninitializeEndpoint(), S_OK);
    ASSERT_EQ(events.Entries().size(), 3u);
    EXPECT_EQ(events.Entries()[2].kind, "destroyed");
    EXPECT_EQ(events.Entries()[2].text, conduit.Str());
    // Unadvised: nothing reaches the endpoint any more.
    EXPECT_TRUE(WaitUntil([&] { return !served->Advised(); }));
    // The object can still fire after the sink is gone; a late delivery would push the message
    // count past the 1 expected at the end.
    served->Fire(BytesVariant(Image(1400)));
    served->Release();
    EXPECT_EQ(endpoint.ClearSession(), S_OK);
    EXPECT_EQ(events.Count("message"), 1u);
}

TEST_F(Endpoint, EventsAreCheckedForSizeBeforeAnyoneSeesThem) {
    RecordingEvents events;
    CQVCOMClientEndpoint endpoint;
    endpoint.CreateSessionId();
    ASSERT_EQ(endpoint.InitializeEndpoint(&events), S_OK);
    // Two kinds of rejection are told apart: data that is too short or not bytes returns an error,
    // while a size field that disagrees with the real length is dropped with S_OK. Only 1348 bytes
    // or more with a matching field reach the sink.
    const struct {
        const char* why;
        VARIANT data;
        HRESULT status;
        bool delivered;
    } cases[] = {
        {"the smallest image", BytesVariant(Image(1348)), S_OK, true},
        {"one byte short", BytesVariant(Image(1347)), QV_E_ENDPOINT_EVENT_TOO_SHORT, false},
        {"size field says more", BytesVariant(Image(1400, 1401)), S_OK, false},
        {"size field says less", BytesVariant(Image(1400, 1399)), S_OK, false},
        {"a text, not bytes", TextVariant(u"not an image at all, but long enough?"), QV_E_ENDPOINT_EVENT_TOO_SHORT,
         false},
        {"nothing", VARIANT{}, QV_E_ENDPOINT_EVENT_TOO_SHORT, false},
    };
    // Copied because VariantClear needs a modifiable VARIANT. The copy is shallow, so clearing it
    // frees the table's data, which is not used again.
    for (auto c : cases) {
        SCOPED_TRACE(c.why);
        const std::size_t before = events.Count("message");
        EXPECT_EQ(endpoint.OnChunk(&c.data), c.status);
        EXPECT_EQ(events.Count("message"), before + (c.delivered ? 1 : 0));
        VariantClear(&c.data);
    }
    endpoint.UninitializeEndpoint();
}

TEST_F(Endpoint, PollHandsOutOnlyWholeImages) {
    CQVCOMClientEndpoint endpoint;
    endpoint.CreateSessionId();
    IQVInteropMessage* message = reinterpret_cast<IQVInteropMessage*>(1);
    // Without a connection Poll reports that there is no service, and it still overwrites the
    // caller's pointer with null.
    EXPECT_EQ(endpoint.Poll(&message), QV_E_ENDPOINT_NO_SERVICE);
    EXPECT_EQ(message, nullptr);
    ASSERT_EQ(endpoint.Connect(), S_OK);
    ScriptedConsumer* served = Served();
    ASSERT_NE(served, nullptr);
    const struct {
        const char* why;
        VARIANT data;
        HRESULT status;
    } cases[] = {
        {"the smallest image", BytesVariant(Image(1348)), S_OK},
        {"one byte short", BytesVariant(Image(1347)), QV_E_ENDPOINT_POLLED_IMAGE_INVALID},
        {"size field says more", BytesVariant(Image(1400, 1401)), QV_E_ENDPOINT_POLLED_IMAGE_INVALID},
        {"size field says less", BytesVariant(Image(1400, 1399)), QV_E_ENDPOINT_POLLED_IMAGE_INVALID},
        {"a text, not bytes", TextVariant(u"text"), QV_E_ENDPOINT_POLLED_IMAGE_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The queue takes over the VARIANT, so unlike in the event test nothing is cleared here.
        served->QueueForPoll(c.data);
        // Set to a bogus pointer each round, so that a null after a failure must have come from
        // this very call.
        message = reinterpret_cast<IQVInteropMessage*>(1);
        EXPECT_EQ(endpoint.Poll(&message), c.status);
        if (c.status == S_OK) {
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->GetSize(), 1348u);
            EXPECT_EQ(qv::remoting::ReadMessageField(message, QVIM_FIELD_ORIGIN_CONDUIT),
                      endpoint.GetConduitName().Str());
            // A result of 0 shows that Poll handed over the sole reference, which the caller has
            // to release.
            EXPECT_EQ(message->Release(), 0u);
        } else {
            EXPECT_EQ(message, nullptr);
        }
    }
    // Every queued image was consumed, the invalid ones too: a rejected image is not put back for
    // the next poll.
    EXPECT_EQ(endpoint.Poll(&message), QV_E_ENDPOINT_NOTHING_WAITING);
    served->Release();
}

TEST_F(Endpoint, ASecondConnectFailsAndKeepsTheSession) {
    CQVCOMClientEndpoint endpoint;
    endpoint.CreateSessionId();
    ASSERT_EQ(endpoint.Connect(), S_OK);
    const CStringW session = endpoint.GetSessionId();
    EXPECT_NE(session, QV_ENDPOINT_NO_SESSION_ID);
    EXPECT_EQ(endpoint.Connect(), E_FAIL);
    EXPECT_EQ(endpoint.GetSessionId(), session);
    // The refused second Connect did not even create another service object.
    EXPECT_EQ(service.factory.created.load(), 1);
}

TEST_F(Endpoint, ARefusedHandOverAndABrokenConnectionAreFailedStatuses) {
    CQVCOMClientEndpoint endpoint;
    endpoint.CreateSessionId();
    ASSERT_EQ(endpoint.Connect(), S_OK);
    ScriptedConsumer* served = Served();
    ASSERT_NE(served, nullptr);
    CQVInteropMessage* message = CQVInteropMessage::Create(2, "\0\0");
    // The service's own status is replaced by the endpoint's general forward failure. The send
    // after it succeeds, so a refusal leaves the connection usable.
    served->forwardStatus = E_ACCESSDENIED;
    EXPECT_EQ(endpoint.Send(message), QV_E_ENDPOINT_FORWARD_FAILED);
    served->forwardStatus = S_OK;
    EXPECT_EQ(endpoint.Send(message), S_OK);

    CoDisconnectObject(static_cast<IQVConsumer*>(served), 0);
    // Sending is repeated until it fails, as the disconnection need not be visible to the very
    // next call.
    EXPECT_TRUE(WaitUntil([&] { return endpoint.Send(message) == QV_E_ENDPOINT_FORWARD_FAILED; }));
    IQVInteropMessage* polled = nullptr;
    // Poll passes on the transport's error as it is, whereas Send turns it into its own status.
    EXPECT_EQ(endpoint.Poll(&polled), RPC_E_SERVER_UNAVAILABLE);
    EXPECT_EQ(polled, nullptr);
    message->Release();
    served->Release();
}

TEST_F(Endpoint, AFrozenServiceFailsEachCallWithinTheReplyBound) {
    // The limits are shared beyond this endpoint, so the old values are kept and put back at the
    // end. Only the reply limit changes, to 200 ms.
    const qv::com::TransportLimits saved = qv::com::GetTransportLimits();
    qv::com::SetTransportLimits(qv::com::TransportLimits{saved.frameMs, 200});
    CQVCOMClientEndpoint endpoint;
    endpoint.CreateSessionId();
    ASSERT_EQ(endpoint.Connect(), S_OK);
    ScriptedConsumer* served = Served();
    ASSERT_NE(served, nullptr);
    served->HoldForwards();
    CQVInteropMessage* message = CQVInteropMessage::Create(2, "\0\0");
    std::thread sender([&] { EXPECT_EQ(endpoint.Send(message), QV_E_ENDPOINT_FORWARD_FAILED); });
    // ForwardData records the image before it waits at the gate, so one received entry means the
    // send has reached the service and is being held.
    ASSERT_TRUE(WaitUntil([&] { return served->Received().size() == 1; }));
    // Another caller is not held behind the frozen send: it gets its own bound.
    IQVInteropMessage* polled = nullptr;
    EXPECT_EQ(endpoint.Poll(&polled), RPC_E_TIMEOUT);
    EXPECT_EQ(polled, nullptr);
    sender.join();
    served->LetForwardsGo();
    // Retried because the connection may need a moment to recover after the gate opens.
    EXPECT_TRUE(WaitUntil([&] { return endpoint.Send(message) == S_OK; }));
    qv::com::SetTransportLimits(saved);
    message->Release();
    served->Release();
}

TEST_F(Endpoint, TeardownDoesNotWaitForASendTheServiceHolds) {
    CQVCOMClientEndpoint endpoint;
    endpoint.CreateSessionId();
    // A null sink is accepted: the endpoint connects without anyone to report to.
    ASSERT_EQ(endpoint.InitializeEndpoint(nullptr), S_OK);
    ScriptedConsumer* served = Served();
    ASSERT_NE(served, nullptr);
    served->HoldForwards();
    CQVInteropMessage* message = CQVInteropMessage::Create(2, "\0\0");
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        EXPECT_EQ(endpoint.Send(message), S_OK);
        sent = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return served->Received().size() == 1; }));
    std::atomic<bool> cleared{false};
    std::thread clearing([&] {
        endpoint.ClearSession();
        cleared = true;
    });
    // The gate is still closed here, so ClearSession can only have finished without waiting for
    // the send.
    EXPECT_TRUE(WaitUntil([&] { return cleared.load(); }));
    EXPECT_FALSE(sent.load());  // the send keeps its own reference to the service object
    // Has to come before the joins, since the sender is stuck in ForwardData until the gate opens.
    served->LetForwardsGo();
    clearing.join();
    sender.join();
    EXPECT_TRUE(sent.load());
    message->Release();
    served->Release();
}

TEST_F(Endpoint, AnAbsentServiceCostsTenAttemptsASecondApartAndLeavesNoObject) {
    service.Stop();
    // With the ProgID gone the class lookup itself fails, which is where the CO_E_CLASSSTRING
    // checked below comes from.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, QV_CONSUMER_PROGID);
    qv::clock::ManualClock clock;
    CQVCOMClientEndpoint endpoint;
    endpoint.CreateSessionId();
    std::atomic<HRESULT> status{S_OK};
    std::atomic<bool> done{false};
    const ULONGLONG start = clock.TickCount();
    // Connect pauses on the manual clock, so it needs its own thread while this one moves the time
    // forward.
    std::thread connecting([&] {
        status = endpoint.Connect();
        done = true;
    });
    while (!done) {
        // Time advances only when somebody is waiting on the clock, which keeps the total exact;
        // the 50 ms bound lets the loop notice that Connect has finished.
        if (clock.WaitForWaiters(1, std::chrono::milliseconds(50))) clock.Advance(1000);
    }
    connecting.join();
    EXPECT_EQ(status.load(), CO_E_CLASSSTRING);
    // Ten attempts have nine pauses between them: 9 x 1000 = 9000.
    EXPECT_EQ(clock.TickCount() - start, 9000u);
    EXPECT_EQ(endpoint.GetSessionId(), QV_ENDPOINT_NO_SESSION_ID);
    CQVInteropMessage* message = CQVInteropMessage::Create(2, "\0\0");
    EXPECT_EQ(endpoint.Send(message), S_OK);  // nothing is sent, silently
    message->Release();
    IQVInteropMessage* polled = nullptr;
    EXPECT_EQ(endpoint.Poll(&polled), QV_E_ENDPOINT_NO_SERVICE);
}

TEST_F(Endpoint, ClearSessionAndDestructionAreSafeInEitherOrderAndTwice) {
    RecordingEvents events;
    {
        CQVCOMClientEndpoint endpoint;
        endpoint.CreateSessionId();
        ASSERT_EQ(endpoint.InitializeEndpoint(&events), S_OK);
        EXPECT_EQ(endpoint.ClearSession(), S_OK);
        EXPECT_EQ(endpoint.ClearSession(), S_OK);
    }
    {
        CQVCOMClientEndpoint endpoint;
        endpoint.CreateSessionId();
        endpoint.CreateSessionId();  // the locks are made once
        ASSERT_EQ(endpoint.Connect(), S_OK);
    }  // destroyed connected, without ClearSession
    CQVCOMClientEndpoint never;
    EXPECT_EQ(never.ClearSession(), S_OK);
    // One object for each of the two endpoints that connected; the one that never did created
    // none.
    EXPECT_TRUE(WaitUntil([&] { return service.factory.created.load() == 2; }));
}

// A sink that blocks inside OnMessage until the test lets it go.
class BlockingEvents final : public IQVEndpointEvents {
public:
    HRESULT OnMessage(IQVInteropMessage*) override {
        // A caller still held here shows up in inside, while messages rises only on the way out,
        // so the test can tell a delivery in progress from a finished one.
        ++inside;
        while (!go.load()) std::this_thread::yield();
        --inside;
        ++messages;
        return S_OK;
    }
    HRESULT OnConduitEstablished(LPCWSTR, IQVEndpoint*) override { return S_OK; }
    HRESULT OnConduitDestroyed(LPCWSTR, IQVEndpoint*) override { return S_OK; }
    std::atomic<int> inside{0}, messages{0};
    std::atomic<bool> go{false};
};

TEST_F(Endpoint, UninitializeWaitsForTheEventInDeliveryAndNoneFollows) {
    BlockingEvents events;
    CQVCOMClientEndpoint endpoint;
    endpoint.CreateSessionId();
    ASSERT_EQ(endpoint.InitializeEndpoint(&events), S_OK);
    ScriptedConsumer* served = Served();
    ASSERT_NE(served, nullptr);
    // Fire has to return although OnMessage blocks, because this same thread opens the gate
    // further down.
    served->Fire(BytesVariant(Image(1400)));
    ASSERT_TRUE(WaitUntil([&] { return events.inside.load() == 1; }));
    std::atomic<bool> finished{false};
    std::thread closing([&] {
        endpoint.UninitializeEndpoint();
        finished = true;
    });
    EXPECT_FALSE(finished.load());
    events.go = true;
    // Once this join returns, UninitializeEndpoint is over, and the count must already be 1: the
    // blocked delivery was waited for, not abandoned.
    closing.join();
    EXPECT_EQ(events.messages.load(), 1);
    served->Fire(BytesVariant(Image(1400)));
    endpoint.ClearSession();
    EXPECT_EQ(events.messages.load(), 1);
    served->Release();
}

TEST_F(Endpoint, SendsAndEventsFromSeveralThreadsAtOnce) {
    RecordingEvents events;
    CQVCOMClientEndpoint endpoint;
    endpoint.CreateSessionId();
    ASSERT_EQ(endpoint.InitializeEndpoint(&events), S_OK);
    ScriptedConsumer* served = Served();
    ASSERT_NE(served, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            CQVInteropMessage* message = CQVInteropMessage::Create(2, "\0\0");
            for (int i = 0; i < 50; ++i) EXPECT_EQ(endpoint.Send(message), S_OK);
            message->Release();
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) served->Fire(BytesVariant(Image(1348)));
    });
    threads.emplace_back([&] {
        // Changes the session identifier while other threads send and receive, so that its readers
        // and writer overlap.
        for (int i = 0; i < 50; ++i) endpoint.SetSessionId(i % 2 ? u"{A}" : u"{B}");
    });
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(WaitUntil([&] { return events.Count("message") == 50; }));
    // 4 threads x 50 sends. No waiting is needed, as each Send returns only after the service has
    // recorded the image and answered.
    EXPECT_EQ(served->Received().size(), 200u);
    endpoint.UninitializeEndpoint();
    served->Release();
}

class Listening : public Endpoint {
protected:
    void SetUp() override {
        Endpoint::SetUp();
        endpoint.CreateSessionId();
        ASSERT_EQ(endpoint.Connect(), S_OK);
        served = Served();
        ASSERT_NE(served, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed an assertion, so the object may be missing. It is
        // released before the base class shuts COM down.
        if (served != nullptr) served->Release();
        Endpoint::TearDown();
    }
    CountingEndpoint endpoint;
    ScriptedConsumer* served = nullptr;
};

TEST_F(Listening, ALimitEndsAfterThatManyMessagesEachReleased) {
    for (int i = 0; i < 3; ++i) served->QueueForPoll(BytesVariant(Image(1348)));
    // The first argument is the message limit: two of the three queued images are taken, and the
    // third stays in the queue for the second Listen.
    EXPECT_EQ(endpoint.Listen(2, 0, 0, nullptr), S_OK);
    ASSERT_EQ(endpoint.handled.size(), 2u);
    // Only the test's own reference is left on each.
    for (IQVInteropMessage* message : endpoint.handled) EXPECT_EQ(message->AddRef(), 2u);
    // Takes back the reference added by the check above, leaving the one that the endpoint's
    // destructor releases.
    for (IQVInteropMessage* message : endpoint.handled) message->Release();
    EXPECT_EQ(endpoint.Listen(1, 0, 0, nullptr), S_OK);
    EXPECT_EQ(endpoint.handled.size(), 3u);
}

TEST_F(Listening, ALyingImageEndsTheWaitWithoutHandingOnNothing) {
    // The size field claims 1500 for 1400 bytes, so Poll rejects the image and Listen stops there,
    // still with S_OK. The valid image behind it is never fetched.
    served->QueueForPoll(BytesVariant(Image(1400, 1500)));
    served->QueueForPoll(BytesVariant(Image(1348)));
    EXPECT_EQ(endpoint.Listen(0, 0, 0, nullptr), S_OK);
    EXPECT_TRUE(endpoint.handled.empty());
}

TEST_F(Listening, ATimeOutEndsAfterItsTimeOnTheClock) {
    qv::clock::ManualClock clock;
    std::atomic<bool> done{false};
    std::thread listening([&] {
        endpoint.Listen(0, 30000, 500, nullptr);
        done = true;
    });
    // Each pause adds 500: 60 pauses make up the time-out of 30000, and a 61st passes before
    // Listen sees it, giving 30500.
    ULONGLONG advanced = 0;
    while (!done) {
        if (clock.WaitForWaiters(1, std::chrono::milliseconds(50))) {
            clock.Advance(500);
            advanced += 500;
        }
    }
    listening.join();
    // The time-out is tested against the time measured before the last pause.
    EXPECT_EQ(advanced, 30500u);
    EXPECT_TRUE(endpoint.handled.empty());
}

TEST_F(Listening, AStopFlagEndsTheWaitAndNoneMeansTheStopSource) {
    DWORD flag = 0;
    // Waits for the first handled message, so the flag cannot end Listen before the queued image
    // has been delivered.
    std::thread setter([&] {
        while (endpoint.count.load() == 0) std::this_thread::yield();
        // The flag is a plain DWORD read by the listening thread, so it is written atomically.
        __atomic_store_n(&flag, 1, __ATOMIC_RELEASE);
    });
    served->QueueForPoll(BytesVariant(Image(1348)));
    EXPECT_EQ(endpoint.Listen(0, 0, 0, &flag), S_OK);
    setter.join();
    EXPECT_EQ(endpoint.handled.size(), 1u);

    // The reference methods return a constant because the object lives on the stack and must not
    // delete itself.
    struct Source : IUnknown, CQVAutoStopListen {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
    } source;
    source.SetStop(1);
    endpoint.SetStopSource(&source);
    EXPECT_EQ(endpoint.Listen(0, 0, 0, nullptr), S_OK);  // one poll, then the source's flag
    EXPECT_EQ(endpoint.handled.size(), 1u);
}

TEST_F(Listening, APollFailureOtherThanAnEmptyQueueEndsTheWait) {
    CoDisconnectObject(static_cast<IQVConsumer*>(served), 0);
    // No limit, time-out or stop flag is given, so only the failed poll on the broken connection
    // can end this call, and it still reports S_OK.
    EXPECT_EQ(endpoint.Listen(0, 0, 0, nullptr), S_OK);
    EXPECT_TRUE(endpoint.handled.empty());
}

}  // namespace
