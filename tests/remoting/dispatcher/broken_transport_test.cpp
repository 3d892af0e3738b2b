// A broken transport found by a send on a hosted object's worker thread: the
// simulated service refuses the hand-over of the object's answer to its
// callback; the dispatcher tells the hub, and the hub ends the loop of the
// main thread (the one that initialised it), not the worker's.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "consumer_identity.h"
#include "consumer_service.h"
#include "remoting/contracts/proxies.h"
#include "remoting/contracts/server_bases.h"
#include "remoting/dispatcher/test_conduit_dispatcher.h"
#include "remoting/endpoint/com_client_endpoint.h"
#include "remoting/hub/interop_coclass.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "temp_machine_root.h"
#include "win/com.h"
#include "win/message.h"

namespace {

using qv::test::WaitUntil;

CQVSerializableList<CStringW> PathOf(const char16_t* component) {
    CQVSerializableList<CStringW> path;
    path.AddTail(CStringW(component));
    return path;
}

// Answers every update with an action request to the service.
class AnsweringSubscriberBase : public qvidl_framework::DataSubscriberDefaultBase {
public:
    std::atomic<int> updates{0};

protected:
    HRESULT DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>*, bool*) override {
        ++updates;
        qvidl_framework::ActionBrokerProxy broker(m_interop, CQVRemoteObject(u"ActionBroker", u"Server"));
        CQVRemoteObject target(u"antimalware", u"Server");
        CQVRemoteObject source(m_objectName, u"local");
        broker.RequestActionWithDataPath(&target, &source, 7, PathOf(u"TrayVisible"));
        return S_OK;
    }
};
using AnsweringSubscriber = CQVIDLObject<AnsweringSubscriberBase>;
using Hub = CQVIDLObject<CQVInteropCoClass>;

class BrokenTransport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(qv::consumer::RegisterServer(u"QVConsumerService"), S_OK);
        ASSERT_EQ(service_.Start({}), S_OK);

        ASSERT_EQ(dispatcher_.Initialize(), S_OK);
        ASSERT_EQ(endpoint_.CreateSessionId(), S_OK);
        ASSERT_EQ(endpoint_.SetAddress(u"Server"), S_OK);
        ASSERT_EQ(endpoint_.SetClientName(u"Tray"), S_OK);
        dispatcher_.AddEndpoint(&endpoint_);

        ASSERT_EQ(Hub::CreateInstance(&hub_), S_OK);
        hub_->AddRef();
        hub_->SetConduitDispatcher(&dispatcher_);
        ASSERT_EQ(hub_->Initialize(), S_OK);
        ASSERT_EQ(AnsweringSubscriber::CreateInstance(&subscriber_), S_OK);
        subscriber_->AddRef();
        ASSERT_EQ(hub_->AddObject(subscriber_->GetUnknown(), u"Subscriber_1", u"local"), S_OK);
        for (LONG message : {QVINTEROPSTATEMESSAGE_PREINITIALIZE, QVINTEROPSTATEMESSAGE_INITIALIZE,
                             QVINTEROPSTATEMESSAGE_START})
            ASSERT_EQ(hub_->TransitionState(message, 0, nullptr), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return hub_->ListSnapshot(CQVInteropCoClass::kStarted).size() >= 1; }));
    }
    void TearDown() override {
        if (hub_ != nullptr) {
            hub_->TransitionState(QVINTEROPSTATEMESSAGE_STOP, 0, nullptr);
            dispatcher_.RemoveEndpoint(&endpoint_);
            hub_->TransitionState(QVINTEROPSTATEMESSAGE_UNINITIALIZE, 0, nullptr);
            hub_->Uninitialize();
            hub_->Release();
        }
        if (subscriber_ != nullptr) subscriber_->Release();
        dispatcher_.Uninitialize();
        endpoint_.ClearSession();
        service_.Stop();
        CoUninitialize();
    }
    std::vector<qv::consumer::CallRecord> Calls() { return service_.Core().Calls().Snapshot(); }

    qv::test::TempMachineRoot root_;
    qv::consumer::ConsumerService service_;
    CQVTestConduitDispatcher dispatcher_;
    CQVCOMClientEndpoint endpoint_;
    Hub* hub_ = nullptr;
    AnsweringSubscriber* subscriber_ = nullptr;
};

TEST_F(BrokenTransport, ASendRefusedOnAWorkerEndsTheMainThreadsLoopThroughTheHub) {
    ASSERT_EQ(service_.Command(R"(save-value {"path":["TrayVisible"],"name":"TrayVisible","values":["true"]})"), "ok");
    qvidl_framework::DataRepositoryProxy repository(hub_, CQVRemoteObject(u"DataRepository", u"Server"));
    CQVRemoteObject listener(u"Subscriber_1", u"local");
    ASSERT_EQ(repository.DataSubscribe(&listener, PathOf(u"TrayVisible")), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return Calls().size() >= 2; }));  // the first answer went out
    // The next hand-over is the answer to the change, sent on the
    // subscriber's own worker thread.
    service_.Core().GetFaults().Arm(qv::consumer::Fault::RefuseSend);
    ASSERT_EQ(service_.Command(R"(save-value {"path":["TrayVisible"],"name":"TrayVisible","values":["false"]})"),
              "ok");

    // This thread ran the hub's Initialize: it is the main thread.
    bool quit = false;
    ASSERT_TRUE(WaitUntil([&] {
        MSG msg{};
        while (!quit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) quit = msg.message == WM_QUIT;
        return quit;
    }));
    EXPECT_EQ(subscriber_->updates.load(), 2);
    EXPECT_TRUE(dispatcher_.IsInvalid());
    // Nothing more goes out.
    const std::size_t calls = Calls().size();
    EXPECT_EQ(repository.DataUnsubscribeAll(&listener), S_OK);
    EXPECT_EQ(Calls().size(), calls);
}

}  // namespace
