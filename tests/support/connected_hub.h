// A hub connected to the service through a conduit dispatcher and a COM
// endpoint, as the tray's start-up connects its own. Header-only; link
// qv::remoting. The caller adds its objects and drives the states.
#pragma once

#include "remoting/dispatcher/test_conduit_dispatcher.h"
#include "remoting/endpoint/com_client_endpoint.h"
#include "remoting/hub/interop_coclass.h"
#include "remoting/objects/idl_object_wrapper.h"

namespace qv::test {

class ConnectedHub {
public:
    using Hub = CQVIDLObject<CQVInteropCoClass>;
    struct Statuses {
        HRESULT stop = S_OK;
        HRESULT uninitialize = S_OK;
    };

    ConnectedHub() = default;
    ConnectedHub(const ConnectedHub&) = delete;
    ConnectedHub& operator=(const ConnectedHub&) = delete;

    // The endpoint (a new session as `clientName`, at "Server") in the
    // dispatcher, and the hub initialised with it and a 20 s wait limit;
    // false at the first step that fails.
    bool Connect(LPCWSTR clientName) {
        if (FAILED(dispatcher.Initialize()) || FAILED(endpoint.CreateSessionId())) return false;
        endpoint.SetAddress(u"Server");
        endpoint.SetClientName(clientName);
        dispatcher.AddEndpoint(&endpoint);
        if (FAILED(Hub::CreateInstance(&hub))) return false;
        hub->AddRef();
        hub->SetConduitDispatcher(&dispatcher);
        hub->SetWaitLimit(20000);
        return SUCCEEDED(hub->Initialize());
    }

    // STOP (when started), the endpoint out of the dispatcher, UNINITIALIZE
    // (when started), then the hub, the dispatcher and the session let go.
    Statuses Disconnect(bool started) {
        Statuses statuses;
        if (hub == nullptr) return statuses;
        if (started) statuses.stop = hub->TransitionState(QVINTEROPSTATEMESSAGE_STOP, 0, nullptr);
        dispatcher.RemoveEndpoint(&endpoint);
        if (started) statuses.uninitialize = hub->TransitionState(QVINTEROPSTATEMESSAGE_UNINITIALIZE, 0, nullptr);
        hub->Uninitialize();
        dispatcher.Uninitialize();
        endpoint.ClearSession();
        hub->Release();
        hub = nullptr;
        return statuses;
    }

    Hub* hub = nullptr;
    CQVTestConduitDispatcher dispatcher;
    CQVCOMClientEndpoint endpoint;
};

}  // namespace qv::test
