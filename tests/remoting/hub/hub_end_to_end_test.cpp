// The whole path of a callback: the simulated service calls a hosted object
// through the COM endpoint, the conduit dispatcher, the hub and the object's
// stub; the object's handler answers through a proxy, back the same way.
#include <gtest/gtest.h>

#include "consumer_identity.h"
#include "consumer_service.h"
#include "hub_test_support.h"
#include "remoting/contracts/proxies.h"
#include "remoting/dispatcher/test_conduit_dispatcher.h"
#include "remoting/endpoint/com_client_endpoint.h"
#include "remoting/hub/interop_coclass.h"
#include "remoting/objects/remote_object.h"
#include "win/com.h"

namespace {

using namespace qvtest;
using qv::test::WaitUntil;
using Hub = CQVIDLObject<CQVInteropCoClass>;

CQVSerializableList<CStringW> Path(const char16_t* component) {
    CQVSerializableList<CStringW> path;
    path.AddTail(CStringW(component));
    return path;
}

// Subscribes to a repository value; on each update it saves an answer.
class WatcherBase : public qvidl_framework::DataSubscriberDefaultBase {
public:
    // Each call counts as an update, but one without packages gets no answer.
    HRESULT DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages, bool*) override {
        ++updates;
        if (packages == nullptr || packages->GetCount() == 0) return S_OK;
        qvidl_framework::DataValue answer;
        answer.valueName = u"Answer";
        answer.values.AddTail(CStringW(u"seen"));
        // Names this object as the caller, which is how "Watcher" comes to be the first parameter
        // the service records.
        const CQVRemoteObject self(*this);
        qvidl_framework::DataRepositoryProxy repository(m_interop, CQVRemoteObject(u"DataRepository", u"Server"));
        // The answer goes to another path than the one subscribed to, so saving it does not set
        // off a further update.
        replyStatus = repository.DataSaveValue(&self, Path(u"Answer"), answer);
        return S_OK;
    }
    std::atomic<int> updates{0};
    // Starts as a failure, so S_OK can only come from a save that was made and succeeded.
    std::atomic<HRESULT> replyStatus{E_UNEXPECTED};
};
using Watcher = CQVIDLObject<WatcherBase>;

TEST(HubEndToEndTest, AServiceCallbackReachesTheHostedObjectAndItsReplyReachesTheService) {
    qv::test::TempMachineRoot root;
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(qv::consumer::RegisterServer(u"QVConsumerService"), S_OK);
    qv::consumer::ConsumerService service;
    ASSERT_EQ(service.Start({}), S_OK);
    // Stored before anyone subscribes and not changed afterwards, so the update has to come from
    // the subscription itself.
    ASSERT_EQ(service.Command(R"(save-value {"path":["Question"],"name":"Question","values":["asked"]})"), "ok");

    CQVTestConduitDispatcher dispatcher;
    ASSERT_EQ(dispatcher.Initialize(), S_OK);
    CQVCOMClientEndpoint endpoint;
    ASSERT_EQ(endpoint.CreateSessionId(), S_OK);
    endpoint.SetAddress(u"Server");
    endpoint.SetClientName(u"QVTrayClient");
    dispatcher.AddEndpoint(&endpoint);

    Hub* made = nullptr;
    ASSERT_EQ(Hub::CreateInstance(&made), S_OK);
    // A new instance starts without a reference. This adds the first one, and Ref takes it over
    // without adding another.
    made->AddRef();
    Ref<Hub> hub(made);
    hub->SetConduitDispatcher(&dispatcher);
    hub->SetWaitLimit(20000);
    ASSERT_EQ(hub->Initialize(), S_OK);
    Watcher* watcher = nullptr;
    ASSERT_EQ(Watcher::CreateInstance(&watcher), S_OK);
    // The test's own reference. It keeps the watcher readable after the hub has let go and makes
    // the final count meaningful.
    watcher->AddRef();
    ASSERT_EQ(hub->AddObject(watcher->GetUnknown(), u"Watcher", u"local"), S_OK);
    // Each transition is accepted only in the state the one before it leads to, so the order is
    // fixed.
    for (LONG message : {QVINTEROPSTATEMESSAGE_PREINITIALIZE, QVINTEROPSTATEMESSAGE_INITIALIZE,
                         QVINTEROPSTATEMESSAGE_START})
        ASSERT_EQ(hub->TransitionState(message, 0, nullptr), S_OK);

    {
        const CQVRemoteObject self(*watcher);
        qvidl_framework::DataRepositoryProxy repository(hub.get(), CQVRemoteObject(u"DataRepository", u"Server"));
        ASSERT_EQ(repository.DataSubscribe(&self, Path(u"Question")), S_OK);
    }
    // Both ends are checked: the handler has seen its call succeed, and the service has recorded
    // it.
    ASSERT_TRUE(WaitUntil([&] {
        if (watcher->replyStatus != S_OK) return false;
        for (const auto& call : service.Core().Calls().Snapshot())
            if (call.method == "DataSaveValue") return true;
        return false;
    }));
    EXPECT_GE(watcher->updates, 1);
    EXPECT_EQ(watcher->replyStatus, S_OK);
    // Position 0 means that the parameters begin with the quoted object name, so the save came
    // from the watcher and not from some other caller.
    bool answered = false;
    for (const auto& call : service.Core().Calls().Snapshot())
        if (call.method == "DataSaveValue") answered = call.parameters.find("\"Watcher\"") == 0;
    EXPECT_TRUE(answered);

    // The hub stops before it loses its endpoint. The endpoint is a local object that the
    // dispatcher knows by address, so it has to be removed before it goes out of scope.
    ASSERT_EQ(hub->TransitionState(QVINTEROPSTATEMESSAGE_STOP, 0, nullptr), S_OK);
    dispatcher.RemoveEndpoint(&endpoint);
    ASSERT_EQ(hub->TransitionState(QVINTEROPSTATEMESSAGE_UNINITIALIZE, 0, nullptr), S_OK);
    hub->Uninitialize();
    dispatcher.Uninitialize();
    endpoint.ClearSession();
    // Zero shows that neither the hub nor a message on its way still holds the watcher.
    EXPECT_EQ(watcher->Release(), 0u);
    service.Stop();
    CoUninitialize();
}

}  // namespace
