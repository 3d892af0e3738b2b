// The transport between a deliverable and the service, and the events it
// reports to the one who receives its messages.
#pragma once

#include "remoting/message/iqv_interop_message.h"
#include "win/cstring.h"
#include "win/oleauto.h"
#include "win/types.h"

class IQVEndpoint;

// Implemented by whoever takes an endpoint's messages (the conduit
// dispatcher, the install-progress library's hub substitute). Called with
// the endpoint's state lock held: a sink must not call back into the same
// endpoint's SetSessionId or UninitializeEndpoint from here.
class IQVEndpointEvents {
public:
    // A message arrived; the sink takes its own reference when it keeps it.
    virtual HRESULT OnMessage(IQVInteropMessage* message) = 0;
    // The endpoint got a real session identifier.
    virtual HRESULT OnConduitEstablished(LPCWSTR conduit, IQVEndpoint* endpoint) = 0;
    virtual HRESULT OnConduitDestroyed(LPCWSTR conduit, IQVEndpoint* endpoint) = 0;

protected:
    ~IQVEndpointEvents() = default;
};

class IQVEndpoint {
public:
    virtual HRESULT GetAddress(CStringW& address) = 0;
    // Connects for event delivery to `events` (not reference-counted).
    virtual HRESULT InitializeEndpoint(IQVEndpointEvents* events) = 0;
    virtual HRESULT UninitializeEndpoint() = 0;
    // Hands one message image to the service; the message stays the caller's.
    virtual HRESULT Send(IQVInteropMessage* message) = 0;
    virtual ~IQVEndpoint() = default;
    virtual HRESULT SetAddress(LPCWSTR address) = 0;
    virtual HRESULT SetClientName(LPCWSTR clientName) = 0;
    virtual HRESULT SetSessionId(LPCWSTR sessionId) = 0;
    virtual HRESULT BeginSession(LPCWSTR clientName) = 0;
    virtual HRESULT CreateSessionId() = 0;
    virtual HRESULT ClearSession() = 0;
    // An event of the service: one message image in a VT_ARRAY | VT_UI1 VARIANT.
    virtual HRESULT OnChunk(VARIANT* data) = 0;
    // Connects for polling.
    virtual HRESULT Connect() = 0;
    virtual HRESULT Disconnect() = 0;
    // The next waiting message, with one reference for the caller.
    virtual HRESULT Poll(IQVInteropMessage** message) = 0;
    // Polls on the calling thread until a message limit, a time-out or a stop flag.
    virtual HRESULT Listen(LONG messageLimit, DWORD timeoutMs, DWORD pollIntervalMs, const DWORD* stopFlag) = 0;
    virtual HRESULT HandleMessage(IQVInteropMessage* message) = 0;
};
