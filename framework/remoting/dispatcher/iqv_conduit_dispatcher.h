// The conduit dispatcher between the interop hub and the process's endpoints,
// and the events it hands to the hub.
#pragma once

#include "remoting/message/iqv_interop_message.h"
#include "win/types.h"
#include "win/unknwn.h"

// Implemented by the hub. The dispatcher calls every operation with its own
// lock held, so events reach the sink one at a time; a sink must not call
// back into the dispatcher's InitializeDispatcher or UninitializeDispatcher
// from here.
class IQVConduitDispatcherEvents : public IUnknown {
public:
    // A message came in through a conduit; the sink takes its own reference
    // when it keeps it.
    virtual HRESULT OnConduitMessage(IQVInteropMessage* message) = 0;
    virtual HRESULT OnConduitEstablished(LPCWSTR conduit) = 0;
    virtual HRESULT OnConduitDestroyed(LPCWSTR conduit) = 0;
    // A send through `conduit` failed: the transport is broken and the
    // dispatcher sends nothing more. Called once, on the thread that sent.
    // The sink decides how the process winds down (the hub ends its main
    // thread's loop); a failed result makes the dispatcher end the loop of
    // the thread that ran its Initialize itself.
    virtual HRESULT OnConduitBroken(LPCWSTR conduit) = 0;

protected:
    ~IQVConduitDispatcherEvents() = default;
};

// Neither the sink nor the endpoints are reference-counted: their owners keep
// them alive until they are removed. Every operation is thread-safe once
// Initialize has returned and until Uninitialize is called.
class IQVConduitDispatcher {
public:
    // Stores the sink and reports to it every conduit already established.
    virtual HRESULT InitializeDispatcher(IQVConduitDispatcherEvents* sink) = 0;
    virtual HRESULT UninitializeDispatcher() = 0;
    virtual HRESULT StartDispatcher() = 0;
    virtual HRESULT StopDispatcher() = 0;
    // Sends through every conduit whose name begins with `location`
    // (case-sensitive; "" reaches every conduit). The message stays the
    // caller's. E_FAIL when no conduit matches.
    virtual HRESULT SendMessageW(IQVInteropMessage* message, LPCWSTR location) = 0;
    // Sends through every conduit; always 0.
    virtual HRESULT BroadcastMessage(IQVInteropMessage* message) = 0;
    virtual ~IQVConduitDispatcher() = default;
    virtual HRESULT Initialize() = 0;
    virtual HRESULT Uninitialize() = 0;
};
