// A conversation with one of the service's contracts without an interop
// hub: a private endpoint, a proxy of the contract that sends through it,
// and the stub of a callback interface that takes the answers polled on the
// caller's thread.
//
//   CQVSynchronousClient<DispatcherManagerProxy, GetUrlListenerStub, GetUrlListener> client(&receiver, u"DispatcherManager");
//   client.CreateSessionId(); client.SetClientName(u"ServiceAssist"); client.Connect();
//   client.GetUrl(&self, 204, u"", u"", u"", pid);
//   client.Listen(0, 5000, 0, nullptr);
//   client.Disconnect();
//
// No thread of its own: sends and handlers run on the caller's thread.
#pragma once

#include "remoting/endpoint/com_client_endpoint.h"

template <typename Proxy, typename Stub, typename Listener>
class CQVSynchronousClient : public Proxy, public CQVCOMClientEndpoint, public Stub {
public:
    // The proxy sends through this client's endpoint, at `objectName` on
    // "local" (the endpoint sends every message to the service whatever its
    // location). `listener` may be null when no callback is expected.
    CQVSynchronousClient(Listener* listener, LPCWSTR objectName) : Proxy(), CQVCOMClientEndpoint(), Stub(listener) {
        Proxy::AimAt(static_cast<IQVInterop*>(this), objectName);
    }

    // The stub's dispatch: the listener's method named by the message, or
    // the stub's status for a method that is not its own.
    HRESULT HandleMessage(IQVInteropMessage* message) override { return Stub::Dispatch(message); }
};
