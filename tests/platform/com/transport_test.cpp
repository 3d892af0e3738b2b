/*
 * Exercises a COM local server and its client inside one process, so calls, replies and events
 * cross a real connection while the test can still inspect both ends. The fixture registers a
 * factory for the test class, and each test creates a channel through COM, then drives it with Put
 * and Take, which store and hand back values. Where events matter, a sink is advised on the
 * channel's connection point, and a Put or a direct Fire on the served object makes it receive
 * numbers. Server-side effects may lag behind the client, so tests poll for those with WaitUntil
 * and check directly only what must hold once a call returns. Interface pointers are released by
 * hand, and teardown expects no served object to be left alive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "temp_machine_root.h"
#include "test_objects.h"
#include "win/com.h"
#include "win/ocidl.h"
#include "win/registry.h"

namespace {

using namespace comtest;
using qv::test::WaitUntil;

// A served class in this process: every object is reached over its socket,
// as from another process.
class Transport : public ::testing::Test {
protected:
    // The marshaller is registered before the class is served or created, and the class before any
    // test body runs, so Create can reach the factory straight away.
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        RegisterChannelMarshaller();
        HKEY key = nullptr;
        // The key is created without any value. No command to start a server is written, so
        // creation depends on the factory registered below.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{6A1D2C55-0E43-4B6B-9D1E-0C4C8E2F6A03}\\LocalServer32", 0,
                                  nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(CoRegisterClassObject(CLSID_TestChannel, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
    }
    // The order matters. A Put still running must finish before its class is revoked, and the
    // thread must be joined because destroying a joinable std::thread ends the process. Live
    // objects are counted only after the connections and the factory's last object have gone.
    void TearDown() override {
        if (putting.joinable()) putting.join();
        // Zero means that the test has already revoked the class itself, and a second revoke is
        // skipped.
        if (cookie != 0) {
            EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
        }
        factory.ForgetLast();
        EXPECT_EQ(factory.live.load(), 0);
        CoUninitialize();
    }

    // Returns a reference which the caller must release, or null on failure. It uses EXPECT
    // because gtest's ASSERT macros need a void function, so each caller asserts on the pointer
    // before using it.
    ITestChannel* Create() {
        ITestChannel* channel = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_ALL, IID_ITestChannel,
                                   reinterpret_cast<void**>(&channel)),
                  S_OK);
        return channel;
    }

    // Advises `sink` on the channel's event point; 0 on failure.
    DWORD Advise(ITestChannel* channel, IUnknown* sink, IConnectionPoint** point) {
        // The container is only needed to find the point and is released at once. The point's own
        // reference passes to the caller, who keeps it for Unadvise and then releases it.
        IConnectionPointContainer* container = nullptr;
        EXPECT_EQ(channel->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
        if (container == nullptr) return 0;
        EXPECT_EQ(container->FindConnectionPoint(DIID_ITestEvents, point), S_OK);
        container->Release();
        DWORD adviseCookie = 0;
        if (*point != nullptr) {
            EXPECT_EQ((*point)->Advise(sink, &adviseCookie), S_OK);
        }
        return adviseCookie;
    }

    // Advises `sink` holding its deliveries, and has a Put of 7 reach it; 0 on
    // failure. The Put's caller (`putting`) delivers the event that came with
    // its reply itself, so it stays in the call until the delivery goes.
    DWORD AdviseAndHoldADelivery(ITestChannel* channel, CollectingSink& sink, IConnectionPoint** point) {
        // Set before the sink is advised, so that even the first event is held.
        sink.holdDeliveries = true;
        const DWORD adviseCookie = Advise(channel, &sink, point);
        if (adviseCookie == 0) return 0;
        // The channel pointer is captured by value because the thread outlives this function and
        // its parameters.
        putting = std::thread([channel] { EXPECT_EQ(channel->Put(Number(7)), S_OK); });
        // An inside count of 1 shows that the sink has been entered and is being held. Returning
        // earlier would let a test run before the situation it is meant to examine exists.
        return WaitUntil([&] { return sink.inside.load() == 1; }) ? adviseCookie : 0;
    }

    // Declared first, so it is built before the factory and destroyed after it.
    qv::test::TempMachineRoot root;
    ChannelFactory factory;
    DWORD cookie = 0;
    // Joinable only after AdviseAndHoldADelivery. Tests that join it themselves leave nothing for
    // TearDown to join.
    std::thread putting;
};

// The four values are all put before the first is taken, so the test also shows that the channel
// keeps them in order. A fifth Take finds nothing kept.
TEST_F(Transport, ValuesOfEveryCrossingTypeComeBackUnchanged) {
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);

    VARIANT bytes;
    VariantInit(&bytes);
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 1348);
    // The cast wraps every 256 elements, so element 256 is 0 again and the last one, 1347, is 67.
    // Shifted or missing bytes therefore show up in the comparison.
    for (int i = 0; i < 1348; ++i) static_cast<BYTE*>(bytes.parray->pvData)[i] = static_cast<BYTE>(i);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    // The explicit length keeps the zero in the middle. Code that stopped at a terminator would
    // carry only "a", with length 1 instead of 3.
    text.bstrVal = SysAllocStringLen(u"a\0b", 3);
    VARIANT empty;
    VariantInit(&empty);
    VARIANT big;
    VariantInit(&big);
    big.vt = VT_I8;
    // Too large for 32 bits and negative, so a truncated value or a lost sign would be noticed.
    big.llVal = -1234567890123LL;

    EXPECT_EQ(channel->Put(bytes), S_OK);
    EXPECT_EQ(channel->Put(text), S_OK);
    EXPECT_EQ(channel->Put(empty), S_OK);
    EXPECT_EQ(channel->Put(big), S_OK);

    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(channel->Take(&out), S_OK);
    ASSERT_EQ(out.vt, VT_ARRAY | VT_UI1);
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(out.parray, 1, &lower);
    SafeArrayGetUBound(out.parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    // The upper bound is inclusive: a lower bound of 0 and 1348 elements give 1347.
    EXPECT_EQ(upper, 1347);
    EXPECT_EQ(std::memcmp(out.parray->pvData, bytes.parray->pvData, 1348), 0);
    // Clearing frees the received array and sets the variant back to empty, so the same variable
    // can take the next value without leaking this one.
    VariantClear(&out);
    ASSERT_EQ(channel->Take(&out), S_OK);
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(out.bstrVal), 3u);
    EXPECT_EQ(out.bstrVal[2], u'b');
    VariantClear(&out);
    ASSERT_EQ(channel->Take(&out), S_OK);
    EXPECT_EQ(out.vt, VT_EMPTY);
    ASSERT_EQ(channel->Take(&out), S_OK);
    EXPECT_EQ(out.vt, VT_I8);
    EXPECT_EQ(out.llVal, -1234567890123LL);
    EXPECT_EQ(channel->Take(&out), kNothingKept);

    // Only these two own memory. The empty and the integer variants have nothing to free.
    VariantClear(&bytes);
    VariantClear(&text);
    channel->Release();
}

TEST_F(Transport, MethodStatusesCrossAndValuesThatCannotCrossAreRefused) {
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);
    // The refusal comes from the method itself, so its status has to travel back in the reply as
    // it is.
    EXPECT_EQ(channel->Put(Number(kRefusedNumber)), E_ACCESSDENIED);
    VARIANT unknown;
    VariantInit(&unknown);
    unknown.vt = VT_UNKNOWN;
    // The pointer is borrowed without AddRef, so this variant must not be cleared: VariantClear
    // would release a reference it never took.
    unknown.punkVal = channel;
    EXPECT_EQ(channel->Put(unknown), DISP_E_BADVARTYPE);
    EXPECT_EQ(channel->Put(Number(1)), S_OK);  // the connection is still fine
    channel->Release();
}

// COM compares objects by their IUnknown pointer, so every route to IUnknown must give the same
// address. The test goes from the channel to IUnknown, back to the channel and to IUnknown again,
// and both pointers must match.
TEST_F(Transport, OneObjectPerCreationAndIdentityIsKept) {
    ITestChannel* first = Create();
    ITestChannel* second = Create();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(WaitUntil([&] { return factory.live.load() == 2; }));
    IUnknown* identity = nullptr;
    IUnknown* again = nullptr;
    first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    ITestChannel* face = nullptr;
    identity->QueryInterface(IID_ITestChannel, reinterpret_cast<void**>(&face));
    EXPECT_EQ(face, first);
    face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again));
    EXPECT_EQ(again, identity);
    IClassFactory* none = nullptr;
    EXPECT_EQ(first->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
    // Each successful QueryInterface added a reference, so each of these pointers is released
    // separately, even where two of them are equal.
    again->Release();
    face->Release();
    identity->Release();
    first->Release();
    second->Release();
    // The factory must let go of its last object before the count can fall to zero.
    factory.ForgetLast();
    EXPECT_TRUE(WaitUntil([&] { return factory.live.load() == 0; }));
}

TEST_F(Transport, EventsReachTheSinkInOrder) {
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);
    CollectingSink sink;
    IConnectionPoint* point = nullptr;
    const DWORD adviseCookie = Advise(channel, &sink, &point);
    ASSERT_NE(adviseCookie, 0u);
    for (LONG i = 1; i <= 50; ++i) ASSERT_EQ(channel->Put(Number(i)), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() == 50; }));
    // The sink counts from 0 while the numbers start at 1, so number 1 is at index 0 and number 50
    // at index 49.
    for (LONG i = 1; i <= 50; ++i) EXPECT_EQ(sink.NumberAt(static_cast<std::size_t>(i - 1)), i);
    // The server holds a call's events back to send them with its reply; an
    // event another thread fires meanwhile must not overtake them.
    ASSERT_EQ(channel->Put(Number(kRelayedNumber)), S_OK);
    // This single Put yields two events, which makes 50 + 2 = 52. They land at indexes 50 and 51,
    // with the call's own event first.
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() == 52; }));
    EXPECT_EQ(sink.NumberAt(50), kRelayedNumber);
    EXPECT_EQ(sink.NumberAt(51), kRelayedNumber + 1);
    EXPECT_EQ(point->Unadvise(adviseCookie), S_OK);
    // The first Unadvise used the cookie up, so the same cookie no longer names a connection.
    EXPECT_EQ(point->Unadvise(adviseCookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(channel->Put(Number(51)), S_OK);
    point->Release();
    channel->Release();
    // The Put of 51 came after Unadvise and must add nothing. The sink lives on the stack, so no
    // reference to it may remain when the test returns.
    EXPECT_EQ(sink.Count(), 52u);
    EXPECT_EQ(sink.references.load(), 0u);
}

// An event that comes with its call's reply reaches the sink before the call
// returns, on the caller's thread: no other thread has to wake for it.
TEST_F(Transport, TheEventsThatComeWithAReplyAreDeliveredInsideTheCall) {
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);
    CollectingSink sink;
    // Needs no lock or atomic as long as the tested rule holds, since it is then written and read
    // by the same thread.
    std::thread::id deliveredOn;
    sink.duringDelivery = [&] { deliveredOn = std::this_thread::get_id(); };
    IConnectionPoint* point = nullptr;
    const DWORD adviseCookie = Advise(channel, &sink, &point);
    ASSERT_NE(adviseCookie, 0u);
    for (LONG i = 1; i <= 3; ++i) {
        ASSERT_EQ(channel->Put(Number(i)), S_OK);
        // Checked without WaitUntil on purpose: the event must already be in the sink when Put
        // returns, and polling would hide a late delivery.
        EXPECT_EQ(sink.Count(), static_cast<std::size_t>(i));
        EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    }
    EXPECT_EQ(point->Unadvise(adviseCookie), S_OK);
    point->Release();
    channel->Release();
}

// With no call waiting, the connection's own thread reads and delivers what
// the server sends, also right after calls took the reading over.
TEST_F(Transport, EventsTheServerSendsOnItsOwnReachTheSink) {
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);
    // The served object itself, reached without the connection, so the test can fire events that
    // belong to no call. Last hands over a reference, released at the end.
    ChannelObject* served = factory.Last();
    ASSERT_NE(served, nullptr);
    CollectingSink sink;
    IConnectionPoint* point = nullptr;
    const DWORD adviseCookie = Advise(channel, &sink, &point);
    ASSERT_NE(adviseCookie, 0u);
    // Fire reaches only the sinks the server side already holds, so the first event has to wait
    // until the sink is listed there.
    ASSERT_TRUE(WaitUntil([&] { return served->Point().HasSinks(); }));
    for (LONG i = 1; i <= 3; ++i) {
        ASSERT_EQ(channel->Put(Number(i)), S_OK);
        EXPECT_EQ(served->Point().Fire(kEventDispid, Number(100 + i)), S_OK);
        // Each round adds two events, the Put's and the fired one. After round 2 there are 4, and
        // index 3 holds 102. Waiting for both before the next Put makes the index predictable.
        ASSERT_TRUE(WaitUntil([&] { return sink.Count() == static_cast<std::size_t>(2 * i); }));
        EXPECT_EQ(sink.NumberAt(static_cast<std::size_t>(2 * i - 1)), 100 + i);
    }
    EXPECT_EQ(point->Unadvise(adviseCookie), S_OK);
    point->Release();
    served->Release();
    channel->Release();
}

TEST_F(Transport, UnadviseWaitsForTheDeliveryInProgress) {
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);
    CollectingSink sink;
    IConnectionPoint* point = nullptr;
    const DWORD adviseCookie = AdviseAndHoldADelivery(channel, sink, &point);
    ASSERT_NE(adviseCookie, 0u);
    std::atomic<bool> unadvised{false};
    // Unadvise runs on a thread of its own because it blocks until the held delivery ends, and
    // this thread is the one that must end it.
    std::thread unadvising([&] {
        point->Unadvise(adviseCookie);
        unadvised = true;
    });
    // Unadvise cannot return while the sink is inside Invoke.
    EXPECT_FALSE(unadvised.load());
    // Must come before both joins. Unadvise waits for the delivery, and the Put waits inside it,
    // so joining either thread first would never return.
    sink.LetDeliveriesGo();
    unadvising.join();
    putting.join();
    EXPECT_EQ(sink.inside.load(), 0);
    EXPECT_EQ(sink.Count(), 1u);
    point->Release();
    channel->Release();
}

// A sink may unadvise itself and let the object go from inside its delivery
// on the connection's thread: the connection ends there, with the delivery,
// and delivers nothing more.
TEST_F(Transport, ASinkMayUnadviseAndReleaseTheObjectInsideItsDelivery) {
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);
    ChannelObject* served = factory.Last();
    ASSERT_NE(served, nullptr);
    CollectingSink sink;
    IConnectionPoint* point = nullptr;
    // Atomic because this thread stores it after Advise returns, while the delivery reads it on
    // the connection's thread.
    std::atomic<DWORD> adviseCookie{0};
    std::atomic<HRESULT> unadvised{E_FAIL};
    sink.duringDelivery = [&] {
        // The null pointer marks that the channel and point were already released, so a further
        // delivery would not release them twice.
        if (channel == nullptr) return;
        unadvised = point->Unadvise(adviseCookie.load());
        point->Release();
        channel->Release();
        channel = nullptr;
    };
    adviseCookie = Advise(channel, &sink, &point);
    ASSERT_NE(adviseCookie.load(), 0u);
    // The cookie is stored by now and no event is fired before this wait ends, so the delivery
    // finds the cookie it needs for Unadvise.
    ASSERT_TRUE(WaitUntil([&] { return served->Point().HasSinks(); }));
    EXPECT_EQ(served->Point().Fire(kEventDispid, Number(1)), S_OK);
    served->Point().Fire(kEventDispid, Number(2));  // may find the client gone
    served->Release();
    factory.ForgetLast();
    // The served object goes once the client's end of its connection is gone.
    EXPECT_TRUE(WaitUntil([&] { return factory.live.load() == 0; }));
    EXPECT_EQ(unadvised.load(), S_OK);
    // Two events were fired, but the first delivery ended the connection, so the second must not
    // be counted, whatever its Fire returned.
    EXPECT_EQ(sink.Count(), 1u);
    EXPECT_EQ(sink.references.load(), 0u);
}

// While one thread is held inside a sink, the calls on the same connection
// are answered: those of other threads and those the sink makes itself.
TEST_F(Transport, CallsAreAnsweredWhileAnEventIsBeingDelivered) {
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);
    CollectingSink sink;
    IConnectionPoint* point = nullptr;
    const DWORD adviseCookie = AdviseAndHoldADelivery(channel, sink, &point);
    ASSERT_NE(adviseCookie, 0u);
    VARIANT out;
    VariantInit(&out);
    // The Put of 7 is still held in the sink on the other thread, yet its value is already stored
    // on the server, so this Take can fetch it over the same connection.
    EXPECT_EQ(channel->Take(&out), S_OK);
    EXPECT_EQ(out.lVal, 7);
    sink.LetDeliveriesGo();
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() == 1; }));
    putting.join();
    point->Unadvise(adviseCookie);
    point->Release();

    CollectingSink calling;
    HRESULT taken = E_FAIL;
    VARIANT kept;
    VariantInit(&kept);
    // A call within a call: the Put of 8 delivers its event, and the sink takes that same 8 back
    // before the Put has returned.
    calling.duringDelivery = [&] { taken = channel->Take(&kept); };
    const DWORD callingCookie = Advise(channel, &calling, &point);
    ASSERT_EQ(channel->Put(Number(8)), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return calling.Count() == 1; }));
    EXPECT_EQ(taken, S_OK);
    EXPECT_EQ(kept.lVal, 8);
    point->Unadvise(callingCookie);
    point->Release();
    channel->Release();
}

TEST_F(Transport, ASinkWithoutTheInterfaceIsRefusedAndAnUnknownPointIsNotFound) {
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(channel->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    IConnectionPoint* point = nullptr;
    // The interface exists on the channel, but it is not one the channel sends events through, so
    // the lookup fails and leaves the pointer null.
    EXPECT_EQ(container->FindConnectionPoint(IID_ITestChannel, &point), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point, nullptr);
    ASSERT_EQ(container->FindConnectionPoint(DIID_ITestEvents, &point), S_OK);
    DWORD adviseCookie = 0;
    // The factory is a valid COM object that does not offer the event interface, which makes it
    // unfit as a sink.
    EXPECT_EQ(point->Advise(&factory, &adviseCookie), CONNECT_E_CANNOTCONNECT);
    IID iid;
    point->GetConnectionInterface(&iid);
    EXPECT_TRUE(iid == DIID_ITestEvents);
    point->Release();
    container->Release();
    channel->Release();
}

TEST_F(Transport, AnObjectDisconnectedByItsServerFailsCallsWithoutHanging) {
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);
    ChannelObject* served = factory.Last();
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(CoDisconnectObject(static_cast<ITestChannel*>(served), 0), S_OK);
    // The client may learn of the disconnection a little later, so the Put is repeated until it
    // fails. After that, the Take below must fail at once.
    ASSERT_TRUE(WaitUntil([&] { return channel->Put(Number(1)) == RPC_E_SERVER_UNAVAILABLE; }));
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(channel->Take(&out), RPC_E_SERVER_UNAVAILABLE);
    served->Release();
    channel->Release();
}

TEST_F(Transport, EventFiredAfterTheClientWentFailsOnTheServerSide) {
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);
    CollectingSink sink;
    IConnectionPoint* point = nullptr;
    Advise(channel, &sink, &point);
    ChannelObject* served = factory.Last();
    ASSERT_NE(served, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return served->Point().HasSinks(); }));
    // The list carries its own references, so the entry stays callable after the client has gone
    // and is released by hand below.
    std::vector<IDispatch*> kept = served->Point().Sinks();  // the server keeps the client's sink
    point->Release();
    channel->Release();
    // Releasing the channel must free the client's sink at once, even though the server still
    // holds its own end of it.
    EXPECT_EQ(sink.references.load(), 0u);
    ASSERT_EQ(kept.size(), 1u);
    DISPPARAMS params;
    VARIANT value = Number(9);
    params.rgvarg = &value;
    params.cArgs = 1;
    EXPECT_TRUE(WaitUntil([&] {
        return kept[0]->Invoke(kEventDispid, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr) ==
               RPC_E_SERVER_UNAVAILABLE;
    }));
    kept[0]->Release();
    served->Release();
    EXPECT_EQ(sink.Count(), 0u);
}

TEST_F(Transport, RevokingTheClassEndsItsConnectionsAndRefusesNewOnes) {
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);
    // The factory's hold is dropped before revoking, so the object can be gone when the live count
    // is checked.
    factory.ForgetLast();
    ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
    // Tells TearDown that there is nothing left to revoke.
    cookie = 0;
    // No polling here: connections must be closed and their objects gone by the time the revoke
    // returns.
    EXPECT_EQ(channel->Put(Number(1)), RPC_E_SERVER_UNAVAILABLE);
    EXPECT_EQ(factory.live.load(), 0);
    IUnknown* object = nullptr;
    // The registry key still exists, but no factory answers for the class any more.
    EXPECT_EQ(CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CO_E_SERVER_EXEC_FAILURE);
    channel->Release();
}

TEST_F(Transport, ARefusedCreationReachesTheCaller) {
    factory.refuse = true;
    IUnknown* object = nullptr;
    // The factory's own error must arrive unchanged rather than as a general connection failure,
    // and no object may come with it.
    EXPECT_EQ(CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
              E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
}

TEST_F(Transport, ASecondServerForTheSameClassIsRefused) {
    ChannelFactory other;
    DWORD otherCookie = 0;
    // The factory from SetUp still serves the class. The registration fails, so there is no second
    // cookie to revoke.
    EXPECT_EQ(CoRegisterClassObject(CLSID_TestChannel, &other, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &otherCookie),
              CO_E_SERVER_EXEC_FAILURE);
}

TEST_F(Transport, CallsAndEventsFromManyThreadsAtOnce) {
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);
    CollectingSink sink;
    IConnectionPoint* point = nullptr;
    const DWORD adviseCookie = Advise(channel, &sink, &point);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (LONG i = 0; i < 100; ++i) {
                EXPECT_EQ(channel->Put(Number(i)), S_OK);
                VARIANT out;
                VariantInit(&out);
                // Each thread takes only after its own Put has returned, so at least one value is
                // always kept and Take cannot come up empty. The value may be another thread's, so
                // it is not compared.
                EXPECT_EQ(channel->Take(&out), S_OK);
                VariantClear(&out);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(WaitUntil([&] { return sink.Count() == 400; }));
    point->Unadvise(adviseCookie);
    point->Release();
    channel->Release();
}

// The events read with many callers' replies are delivered by whichever
// caller a read wakes: still one at a time, and each caller's in the order
// of its calls.
TEST_F(Transport, EventsOfManyCallersComeOneAtATimeAndInOrder) {
    constexpr LONG kCallers = 8;
    constexpr LONG kCalls = 100;
    ITestChannel* channel = Create();
    ASSERT_NE(channel, nullptr);
    CollectingSink sink;
    std::atomic<int> overlapping{0};
    sink.duringDelivery = [&] {
        // The count includes the delivery now running, so 1 means that it is alone. Any other
        // value means two deliveries overlap.
        if (sink.inside.load() != 1) ++overlapping;
    };
    IConnectionPoint* point = nullptr;
    const DWORD adviseCookie = Advise(channel, &sink, &point);
    ASSERT_NE(adviseCookie, 0u);
    std::vector<std::thread> callers;
    for (LONG c = 0; c < kCallers; ++c) {
        // The caller number is captured by value because the loop changes it while the threads
        // run.
        callers.emplace_back([&, c] {
            // Packs the caller and its call into one number: call 42 of caller 3 sends 3042, which
            // splits back into 3 and 42. This works while there are at most 1000 calls per caller.
            for (LONG i = 0; i < kCalls; ++i) EXPECT_EQ(channel->Put(Number(c * 1000 + i)), S_OK);
        });
    }
    for (auto& caller : callers) caller.join();
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() == static_cast<std::size_t>(kCallers * kCalls); }));
    EXPECT_EQ(overlapping.load(), 0);
    // Holds the next call number expected from each caller. Callers may interleave freely, but a
    // lost, repeated or swapped event within one caller breaks its count.
    std::vector<LONG> next(kCallers, 0);
    for (std::size_t k = 0; k < sink.Count(); ++k) {
        const LONG number = sink.NumberAt(k);
        const LONG caller = number / 1000;
        // Stops the test before a damaged number is used as an index.
        ASSERT_TRUE(caller >= 0 && caller < kCallers) << number;
        EXPECT_EQ(number % 1000, next[static_cast<std::size_t>(caller)]++) << "caller " << caller;
    }
    point->Unadvise(adviseCookie);
    point->Release();
    channel->Release();
}

}  // namespace
